// User-interface vertices in display coordinates. The projection's 64 bytes
// are four rows for row vectors; read column by column they are the same
// matrix for column vectors, hence mul(projection, v).
cbuffer Projection : register(b0) {
  column_major float4x4 projection;
};

struct VSInput {
  float2 position : POSITION0;
  float4 colour : COLOR0;
  float2 uv : TEXCOORD0;
};

struct VSOutput {
  float4 position : SV_Position;
  float4 colour : COLOR0;
  float2 uv : TEXCOORD0;
};

VSOutput main(VSInput input) {
  VSOutput output;
  output.position = mul(projection, float4(input.position, 0.0, 1.0));
  output.colour = input.colour;
  output.uv = input.uv;
  return output;
}

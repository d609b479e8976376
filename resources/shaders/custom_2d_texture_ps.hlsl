// Vertex colour times the texture of the draw command.
Texture2D draw_texture : register(t0);
SamplerState draw_sampler : register(s1);

struct PSInput {
  float4 position : SV_Position;
  float4 colour : COLOR0;
  float2 uv : TEXCOORD0;
};

float4 main(PSInput input) : SV_Target0 {
  return input.colour * draw_texture.Sample(draw_sampler, input.uv);
}

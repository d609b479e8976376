// The colour of constant buffer b0.
cbuffer Colour : register(b0) {
  float4 colour;
};

float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return colour; }

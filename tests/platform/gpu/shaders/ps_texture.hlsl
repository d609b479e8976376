// Its own b0, apart from the vertex program's b0.
cbuffer Material : register(b0) {
  float4 multiplier;
};
Texture2D albedo : register(t0);
SamplerState albedo_sampler : register(s0);

struct PsIn {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
  float4 color : COLOR0;
};

float4 main(PsIn i) : SV_Target { return albedo.Sample(albedo_sampler, i.uv) * i.color * multiplier; }

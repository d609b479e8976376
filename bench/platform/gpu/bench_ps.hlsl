Texture2D albedo : register(t0);
SamplerState albedo_sampler : register(s0);

float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  return albedo.Sample(albedo_sampler, uv);
}

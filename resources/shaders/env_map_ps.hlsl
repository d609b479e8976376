// The environment cube seen along the view direction.
TextureCube environment : register(t0);
SamplerState environment_sampler : register(s0);

struct PSInput {
  float4 position : SV_Position;
  float3 direction : TEXCOORD0;
};

float4 main(PSInput input) : SV_Target0 {
  return environment.Sample(environment_sampler, input.direction);
}

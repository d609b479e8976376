// The depth at t0 in red.
Texture2D<float> depth_source : register(t0);

float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  return float4(depth_source.Load(int3(pos.xy, 0)), 0, 0, 1);
}

// Reads a depth target's depth in red.
Texture2D<float> depth_source : register(t3);

float4 main(float4 pos : SV_Position) : SV_Target {
  return float4(depth_source.Load(int3(pos.xy, 0)), 0, 0, 1);
}

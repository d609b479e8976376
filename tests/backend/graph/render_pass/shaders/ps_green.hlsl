// Opaque green, so blending and depth rejection show in the red and green channels.
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return float4(0, 1, 0, 1); }

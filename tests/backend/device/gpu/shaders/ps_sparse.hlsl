// Samples t2 through s1 only: bindings at other registers must not matter.
Texture2D tex : register(t2);
SamplerState smp : register(s1);

float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return tex.Sample(smp, uv); }

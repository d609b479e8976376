// Positions in clip space, moved and scaled by the constant buffer.
cbuffer Transform : register(b0) {
  float4 offset_scale;
  float4 tint;
};

struct VsIn {
  float3 pos : POSITION;
  float4 color : COLOR0;
  float2 uv : TEXCOORD0;
};

struct VsOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
  float4 color : COLOR0;
};

VsOut main(VsIn i) {
  VsOut o;
  o.pos = float4(i.pos.xy * offset_scale.zw + offset_scale.xy, i.pos.z, 1);
  o.color = i.color * tint;
  o.uv = i.uv;
  return o;
}

// One small quad per draw, placed by its own constant buffer.
cbuffer Placement : register(b0) {
  float4 offset_scale;
};

struct VsIn {
  float2 pos : POSITION;
  float2 uv : TEXCOORD0;
};

struct VsOut {
  float4 pos : SV_Position;
  float2 uv : TEXCOORD0;
};

VsOut main(VsIn i) {
  VsOut o;
  o.pos = float4(i.pos * offset_scale.zw + offset_scale.xy, 0.5, 1);
  o.uv = i.uv;
  return o;
}

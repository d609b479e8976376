// Depth from the colour's alpha instead of the geometry.
struct PsIn {
  float4 pos : SV_Position;
  float4 color : COLOR0;
};

struct PsOut {
  float4 color : SV_Target;
  float depth : SV_Depth;
};

PsOut main(PsIn i) {
  PsOut o;
  o.color = float4(i.color.rgb, 1);
  o.depth = i.color.a;
  return o;
}

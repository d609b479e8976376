struct PsIn {
  float4 pos : SV_Position;
  float4 color : COLOR0;
};

float4 main(PsIn i) : SV_Target { return i.color; }

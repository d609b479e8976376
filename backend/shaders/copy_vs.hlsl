//--------------------------------------------------------------------------------------
// Constant Buffer Variables
//--------------------------------------------------------------------------------------
struct MVP
{
    matrix mvp;
};

cbuffer mvp : register(b0)
{
    MVP mvp;
};

//--------------------------------------------------------------------------------------
// Stage interfaces
//--------------------------------------------------------------------------------------
struct VS_INPUT
{
    float4 Pos : POSITION;
    float2 Tex : TEXCOORD0;
};

struct PS_INPUT
{
    float4 Pos : SV_POSITION;
    float2 Tex : TEXCOORD0;
};

//--------------------------------------------------------------------------------------
// Vertex Shader
//--------------------------------------------------------------------------------------
PS_INPUT main(VS_INPUT input)
{
    PS_INPUT output = (PS_INPUT)0;
    output.Pos = mul(input.Pos, mvp.mvp);
    // output.Pos = input.Pos;
    output.Tex = input.Tex;
    return output;
}

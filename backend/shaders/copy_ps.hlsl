//--------------------------------------------------------------------------------------
// Textures and samplers
//--------------------------------------------------------------------------------------
Texture2D<float4> txDiffuse : register(t0);
SamplerState samLinear : register(s1);

//--------------------------------------------------------------------------------------
// Constant Buffer Variables
//--------------------------------------------------------------------------------------
cbuffer MeshColor : register(b2)
{
    float4 objectColor;
};

//--------------------------------------------------------------------------------------
// Stage interfaces
//--------------------------------------------------------------------------------------
struct PS_INPUT
{
    float4 Pos : SV_POSITION;
    float2 Tex : TEXCOORD0;
};

//--------------------------------------------------------------------------------------
// Pixel Shader
//--------------------------------------------------------------------------------------
float4 main(PS_INPUT input) : SV_Target
{
    float4 diffuse_tex = txDiffuse.Sample(samLinear, input.Tex);
    float4 diffuse_col = diffuse_tex;
    // diffuse_col = float4(1.0f, 0.0f, 0.0f, 1.0f);
    return diffuse_col;
}

// Phong lighting of one light, added to the ambient image.
// LIGHT_KIND: 0 directional, 1 spot, 2 point.
#ifndef LIGHT_KIND
#define LIGHT_KIND 0
#endif

#if LIGHT_KIND == 0
cbuffer Light : register(b0) {
  float4 light_position;
  float4 light_direction;
  float4 light_colour;
  float intensity;
};
cbuffer View : register(b4) {
  float4 view_position;
};
#elif LIGHT_KIND == 1
cbuffer Light : register(b0) {
  float4 light_position;
  float4 light_direction;
  float4 light_colour;
  float intensity;
  float cos_inner; // cosine of half the inner cone
  float cos_outer; // cosine of half the outer cone
  float linear_factor;
  float constant_factor;
  float quadratic_factor;
};
cbuffer View : register(b2) {
  float4 view_position;
};
#else
cbuffer Light : register(b0) {
  float4 light_position;
  float4 light_colour;
  float4 light_direction;
  float intensity;
  float linear_factor;
  float constant_factor;
  float quadratic_factor;
};
cbuffer View : register(b2) {
  float4 view_position;
};
#endif

cbuffer Material : register(b1) {
  float4 ambient_colour;
  float4 diffuse_colour;
  float4 specular_colour;
  float shininess;
};

// Directional and spot: diffuse texture, specular texture, extra texture,
// shadow map in use. Point: a material texture in use, 1, extra, 0.
cbuffer TextureUse : register(b5) {
  uint4 texture_use;
};

Texture2D diffuse_texture : register(t2);
SamplerState diffuse_sampler : register(s2);
Texture2D specular_texture : register(t3);
SamplerState specular_sampler : register(s3);
Texture2D shadow_map : register(t5);
SamplerState shadow_sampler : register(s5);

struct PSInput {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
  float3 world_position : TEXCOORD1;
  float3 world_normal : TEXCOORD2;
  float4 light_position : TEXCOORD3;
};

// 0 where the shadow map holds a caster nearer to the light than this point.
// The map holds depth through the same light-space matrix, so the test
// compares like with like whatever depth range that matrix has.
float light_reaches(float4 light_space_position, float n_dot_l) {
  if (texture_use.w == 0 || light_space_position.w <= 0.0) {
    return 1.0;
  }
  const float3 ndc = light_space_position.xyz / light_space_position.w;
  const float2 uv = float2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
  // Outside the map nothing was recorded.
  if (any(uv < 0.0) || any(uv > 1.0) || ndc.z < 0.0 || ndc.z > 1.0) {
    return 1.0;
  }
  const float nearest = shadow_map.SampleLevel(shadow_sampler, uv, 0).r;
  // Grazing surfaces span more depth per texel, so they get more bias.
  const float slope = sqrt(saturate(1.0 - n_dot_l * n_dot_l)) / max(n_dot_l, 0.25);
  const float bias = 0.0005 + 0.0015 * slope;
  return ndc.z - bias > nearest ? 0.0 : 1.0;
}

float4 main(PSInput input) : SV_Target0 {
  // Sampled before any per-pixel branch, where derivatives are defined.
  const float3 diffuse_sample = diffuse_texture.Sample(diffuse_sampler, input.uv).rgb;
  const float3 specular_sample = specular_texture.Sample(specular_sampler, input.uv).rgb;

  float3 kd = diffuse_colour.rgb;
  float3 ks = specular_colour.rgb;
  if (texture_use.x != 0) {
    kd *= diffuse_sample;
  }
#if LIGHT_KIND != 2
  if (texture_use.y != 0) {
    ks *= specular_sample;
  }
#endif

  const float3 n = normalize(input.world_normal);
  float attenuation = 1.0;
#if LIGHT_KIND == 0
  const float3 to_light = normalize(-light_direction.xyz);
#else
  const float3 offset = light_position.xyz - input.world_position;
  const float distance = length(offset);
  const float3 to_light = offset / max(distance, 1e-6);
  const float falloff = constant_factor + linear_factor * distance + quadratic_factor * distance * distance;
  attenuation = 1.0 / max(falloff, 1e-6);
#endif
#if LIGHT_KIND == 1
  const float theta = dot(-to_light, normalize(light_direction.xyz));
  const float cone = cos_inner - cos_outer;
  attenuation *= cone > 0.0 ? saturate((theta - cos_outer) / cone) : step(cos_outer, theta);
#endif

  const float n_dot_l = dot(n, to_light);
  if (n_dot_l <= 0.0) {
    return float4(0.0, 0.0, 0.0, 0.0);
  }
  const float3 to_eye = normalize(view_position.xyz - input.world_position);
  const float r_dot_v = dot(reflect(-to_light, n), to_eye);
  const float specular = r_dot_v > 0.0 ? pow(r_dot_v, shininess) : 0.0;

  float lit = 1.0;
#if LIGHT_KIND != 2
  lit = light_reaches(input.light_position, n_dot_l);
#endif
  const float3 colour = light_colour.rgb * intensity * attenuation * lit * (kd * n_dot_l + ks * specular);
  // Alpha 0: the additive pass leaves the ambient pass's alpha as it is.
  return float4(colour, 0.0);
}

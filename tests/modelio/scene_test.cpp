// The stages over hand-built scenes: the shapes real files have that the text writers cannot
// produce (unnamed nodes, shared mesh names, ids out of range, failures half-way).

#include <gtest/gtest.h>

#include <span>

#include "backend/graph/material_properties.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "engine/action_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/skeleton_component.h"
#include "import_fixture.h"
#include "support/log_capture.h"

namespace modelio_test {
namespace {

using namespace model_fixtures;

// Numbering starts at 0 with the root and goes on through its children in order, so an empty name
// still gives each object a distinct one. The two meshes are unnamed as well, which leaves their
// index in the scene as the only thing that tells them apart.
TEST_F(ImportTest, UnnamedNodesEachGetTheirNameAndMeshes) {
  auto model = scene_with_root("");
  add_default_material(*model, "m");
  const unsigned m0 = add_triangle_mesh(*model, "");
  const unsigned m1 = add_triangle_mesh(*model, "");
  give_meshes(add_child(model->mRootNode, ""), {m0});
  give_meshes(add_child(model->mRootNode, ""), {m1});
  auto root = import_scene(*model);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "Node 0");
  auto children = root->children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0]->name(), "Node 1");
  EXPECT_EQ(children[1]->name(), "Node 2");
  // Meshes of one (empty) name stay apart: each node draws its own.
  auto first = children[0]->get_component<engine::MeshComponent>();
  auto second = children[1]->get_component<engine::MeshComponent>();
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->meshes()->size(), 1u);
  ASSERT_EQ(second->meshes()->size(), 1u);
  EXPECT_NE(first->meshes()->front()->mesh->id, second->meshes()->front()->mesh->id);
}

// Names of a model that are not UTF-8 are read as Latin-1 (JSON, and so every save, holds UTF-8 only); UTF-8
// names stay as they are.
TEST_F(ImportTest, NamesThatAreNotUtf8AreReadAsLatin1) {
  // A lone E9 byte is not UTF-8: it would open a three-byte sequence, and the string ends there.
  // Read as Latin-1 it is U+00E9, which UTF-8 writes as the two bytes C3 A9 expected below.
  auto model = scene_with_root("Caf\xe9");
  add_default_material(*model, "Mat\xe9riau");
  // The literal is split because a hex escape takes every hex digit after it: "\xe8ce" would be
  // read as one oversized character. "\xf1o" needs no split, since o is not a hex digit.
  give_meshes(add_child(model->mRootNode, "Ni\xf1o"), {add_triangle_mesh(*model, "Pi\xe8"
                                                                                 "ce")});
  // Both names here are already valid UTF-8, with two-byte sequences in the node's name and a
  // three-byte one in the mesh's. Converting them byte by byte would encode them twice, C3
  // becoming C3 83, so they must come through unchanged.
  give_meshes(add_child(model->mRootNode, "Gr\xc3\xbc\xc3\x9f"
                                          "e"),
              {add_triangle_mesh(*model, "\xe2\x82\xac")});
  auto root = import_scene(*model);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "Caf\xc3\xa9");
  const auto children = root->children();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0]->name(), "Ni\xc3\xb1o");
  EXPECT_EQ(children[1]->name(), "Gr\xc3\xbc\xc3\x9f"
                                 "e");
  EXPECT_EQ(children[0]->get_component<engine::MeshComponent>()->meshes()->front()->mesh->name, "Pi\xc3\xa8"
                                                                                                "ce");
  EXPECT_EQ(children[1]->get_component<engine::MeshComponent>()->meshes()->front()->mesh->name, "\xe2\x82\xac");
  const auto material = children[0]->get_component<engine::MaterialComponent>()->materials().front().lock();
  ASSERT_TRUE(material);
  EXPECT_EQ(material->name, "Mat\xc3\xa9riau");
}

// The material list runs parallel to the mesh list: entry i belongs to mesh i. Folding the
// repeated material into one entry would leave the second mesh without a partner. Both entries
// must still be the same object, not two copies.
TEST_F(ImportTest, TwoMeshesSharingAMaterialListItTwice) {
  auto model = scene_with_root("root");
  add_default_material(*model, "shared");
  give_meshes(model->mRootNode, {add_triangle_mesh(*model, "x"), add_triangle_mesh(*model, "y")});
  auto root = import_scene(*model);
  ASSERT_TRUE(root);
  auto list = root->get_component<engine::MaterialComponent>()->materials();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].lock(), list[1].lock());
  EXPECT_EQ(root->get_component<engine::MeshComponent>()->meshes()->size(), 2u);
}

// One mesh carries three bad ids, and each may cost only itself: the import still succeeds, and
// the valid face and the valid weight survive.
TEST_F(ImportTest, OutOfRangeIdsAreSkipped) {
  auto model = scene_with_root("root");
  add_default_material(*model, "m");
  const unsigned index = add_triangle_mesh(*model, "skin");
  aiMesh& mesh = *model->mMeshes[index];
  // A face naming a vertex the mesh does not have (beside a whole one, so that the mesh has a
  // triangle to draw), a weight for a vertex past the end, and a material index past the last
  // material.
  delete[] mesh.mFaces;
  // The scene frees these arrays with delete[], so replacements must come from new[] and the
  // counts must match them.
  mesh.mNumFaces = 2;
  mesh.mFaces = new aiFace[2];
  for (aiFace& face : std::span(mesh.mFaces, 2)) {
    face.mNumIndices = 3;
    face.mIndices = new unsigned[3]{0, 1, 2};
  }
  // The mesh has vertices 0 to 2, so face 0 becomes {0, 1, 7} and has to go. Face 1 keeps {0, 1,
  // 2} and is the single triangle expected below.
  mesh.mFaces[0].mIndices[2] = 7;
  mesh.mMaterialIndex = 5;
  mesh.mNumBones = 1;
  mesh.mBones = new aiBone*[1];
  mesh.mBones[0] = new aiBone();
  // The bone is a node of its own: a skeleton holds its bones strongly, so a mesh that is its
  // own bone would never be freed.
  add_child(model->mRootNode, "bone");
  // A bone finds its node by name, so this must equal the name of the child just added.
  mesh.mBones[0]->mName.Set("bone");
  mesh.mBones[0]->mNumWeights = 2;
  mesh.mBones[0]->mWeights = new aiVertexWeight[2]{{0, 0.5f}, {1000, 1.0f}};
  give_meshes(model->mRootNode, {index});
  test_support::LogCapture log("importer");
  auto root = import_scene(*model);
  ASSERT_TRUE(root);
  EXPECT_TRUE(log.has_line("no material for mesh skin at index 5"));
  // The node's only mesh has no usable material, so no material component is made at all, rather
  // than an empty one.
  EXPECT_FALSE(root->has_component<engine::MaterialComponent>());
  const auto& wrapper = *root->get_component<engine::MeshComponent>()->meshes()->front();
  EXPECT_EQ(triangles_of(wrapper), (std::vector<std::array<std::uint32_t, 3>>{{0, 1, 2}}));
  const auto weights = attribute_of<float, 4>(wrapper, 6);
  ASSERT_EQ(weights.size(), 3u);
  // Vertex 0 has a single weight of 0.5, which is brought up to 1 so that the vertex is fully
  // bound. Vertex 1 has no bone, and its weight stays 0 instead of being filled up.
  EXPECT_EQ(weights[0][0], 1.0f);
  EXPECT_EQ(weights[1][0], 0.0f);
}

TEST_F(ImportTest, SixWeightsKeepTheHeaviestFour) {
  auto model = scene_with_root("root");
  add_default_material(*model, "m");
  const unsigned index = add_triangle_mesh(*model, "skin");
  aiMesh& mesh = *model->mMeshes[index];
  // All six weights pull vertex 0, one from each bone. By weight the order is bone 1 (0.4), 3
  // (0.2), 5 (0.15), then 0 and 4 level at 0.1, and 2 (0.05) last. The fourth place may therefore
  // go to either 0 or 4.
  const float weights[] = {0.1f, 0.4f, 0.05f, 0.2f, 0.1f, 0.15f};
  mesh.mNumBones = 6;
  mesh.mBones = new aiBone*[6];
  add_child(model->mRootNode, "bone");
  for (unsigned b = 0; b < 6; ++b) {
    mesh.mBones[b] = new aiBone();
    // Six bones share one node, yet the ids expected below are still the bones' places in the
    // mesh, so bones of one name are not merged.
    mesh.mBones[b]->mName.Set("bone");
    mesh.mBones[b]->mNumWeights = 1;
    mesh.mBones[b]->mWeights = new aiVertexWeight[1]{{0, weights[b]}};
  }
  give_meshes(model->mRootNode, {index});
  auto root = import_scene(*model);
  ASSERT_TRUE(root);
  const auto& wrapper = *root->get_component<engine::MeshComponent>()->meshes()->front();
  const auto ids = attribute_of<std::uint32_t, 4>(wrapper, 5);
  const auto w = attribute_of<float, 4>(wrapper, 6);
  EXPECT_EQ(ids[0][0], 1u);
  EXPECT_EQ(ids[0][1], 3u);
  EXPECT_EQ(ids[0][2], 5u);
  EXPECT_TRUE(ids[0][3] == 0u || ids[0][3] == 4u);
  EXPECT_FLOAT_EQ(w[0][0], 0.4f);
  EXPECT_FLOAT_EQ(w[0][1], 0.2f);
  EXPECT_FLOAT_EQ(w[0][2], 0.15f);
  // The last kept weight takes what the others leave of 1: 1 - (0.4 + 0.2 + 0.15) = 0.25, not its
  // own 0.1. Dividing all four by their sum of 0.85 would instead have changed the first to about
  // 0.47.
  EXPECT_FLOAT_EQ(w[0][3], 0.25f);
}

TEST_F(ImportTest, MaterialsTakeColoursWithUnitAlphaAndTheLastTexture) {
  auto model = scene_with_root("root");
  add_default_material(*model, "painted");
  add_default_material(*model, "painted");
  aiMaterial& painted = *model->mMaterials[0];
  // The alpha of 0.5 is there to be dropped: the imported colour and the logged line must both
  // show 1.
  const aiColor4D ambient(0.2f, 0.3f, 0.4f, 0.5f);
  painted.AddProperty(&ambient, 1, "$clr.ambient", 0, 0);
  const aiString first("first.png");
  const aiString second("second.png");
  painted.AddProperty(&first, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 0));
  // Two diffuse textures sit at indices 0 and 1. A material holds one, and the later index wins,
  // so `two` is expected.
  painted.AddProperty(&second, AI_MATKEY_TEXTURE(aiTextureType_DIFFUSE, 1));
  auto one = ctx->create_texture("first", test_support::texture_desc(4, 4), false);
  auto two = ctx->create_texture("second", test_support::texture_desc(4, 4), false);
  textures.emplace(one, "first.png");
  textures.emplace(two, "second.png");
  const unsigned a = add_triangle_mesh(*model, "a");
  const unsigned b = add_triangle_mesh(*model, "b");
  // New meshes start on material 0. Without this line the second "painted" material would not
  // appear in the node's list.
  model->mMeshes[b]->mMaterialIndex = 1;
  give_meshes(model->mRootNode, {a, b});
  test_support::LogCapture log("importer");
  auto root = import_scene(*model);
  ASSERT_TRUE(root);
  auto list = root->get_component<engine::MaterialComponent>()->materials();
  ASSERT_EQ(list.size(), 2u);
  auto m0 = list[0].lock();
  auto m1 = list[1].lock();
  ASSERT_TRUE(m0 && m1);
  // Materials of one name each get their own, uniquely named.
  EXPECT_NE(m0, m1);
  EXPECT_NE(m0->name, m1->name);
  EXPECT_EQ(backend::material::get_ambient(m0->properties), backend::material::Color(0.2f, 0.3f, 0.4f, 1.0f));
  EXPECT_TRUE(log.has_line("color r: 0.2 g: 0.3 b: 0.4 a: 1"));
  // A property the model does not give stays absent instead of getting a default value. The same
  // goes for the diffuse colour of the second material.
  EXPECT_FALSE(backend::material::get_shineness(m0->properties));
  EXPECT_EQ(backend::material::get_diffuse_texture(m0->properties), two);
  EXPECT_FALSE(backend::material::get_diffuse(m1->properties));
}

// A bone that names no node costs the mesh that bone's pull only, said once however many meshes
// name it; the bones that do name nodes keep their own ids.
TEST_F(ImportTest, ABoneNamingNoNodeIsLeftOutOnce) {
  auto model = scene_with_root("root");
  add_default_material(*model, "m");
  add_child(model->mRootNode, "hip");
  const unsigned a = add_triangle_mesh(*model, "a");
  const unsigned b = add_triangle_mesh(*model, "b");
  for (unsigned m : {a, b}) {
    aiMesh& mesh = *model->mMeshes[m];
    mesh.mNumBones = 2;
    // The unmatched bone comes first on purpose, so that leaving it out moves hip from place 1 to
    // place 0.
    mesh.mBones = new aiBone* [2] { new aiBone(), new aiBone() };
    mesh.mBones[0]->mName.Set("joint3");
    mesh.mBones[1]->mName.Set("hip");
    for (aiBone* bone : {mesh.mBones[0], mesh.mBones[1]}) {
      bone->mNumWeights = 1;
      bone->mWeights = new aiVertexWeight[1]{{0, 1.0f}};
    }
  }
  give_meshes(add_child(model->mRootNode, "skinned"), {a, b});
  DefaultLogCapture log;
  auto root = import_scene(*model);
  ASSERT_TRUE(root);
  EXPECT_EQ(log.count("Bone joint3 names no node"), 1u) << log.text();
  auto skinned = child(root, "skinned");
  ASSERT_TRUE(skinned);
  auto skeleton = skinned->get_component<engine::SkeletonComponent>();
  ASSERT_TRUE(skeleton);
  // There is one entry for each mesh, and each holds hip alone.
  ASSERT_EQ(skeleton->entries().size(), 2u);
  for (const auto& entry : skeleton->entries()) {
    ASSERT_EQ(entry.bones.size(), 1u);
    EXPECT_EQ(entry.bones[0].lock(), child(root, "hip"));
  }
  const auto ids =
      attribute_of<std::uint32_t, 4>(*skinned->get_component<engine::MeshComponent>()->meshes()->front(), 5);
  ASSERT_EQ(ids.size(), 3u);
  // Vertex 0's id must index the entry's shortened bone list, where hip is at 0, not the mesh's
  // own list, where it is at 1.
  EXPECT_EQ(ids[0][0], 0u);
}

// Each failure comes after objects, meshes or components were made; none of it may reach the
// scene.
TEST_F(ImportTest, FailedImportLeavesTheSceneAsItWas) {
  // This object is in the scene before either import and must be its only root afterwards, still
  // without children.
  auto keep = scene.create_obj_named("kept");
  scene.add_obj(keep, nullptr);
  struct Case {
    const char* what;
    void (*spoil)(aiScene&);
  } cases[] = {
      {"a face of four indices",
       [](aiScene& s) {
         aiFace& face = s.mMeshes[1]->mFaces[0];
         delete[] face.mIndices;
         face.mNumIndices = 4;
         // The fourth index repeats 0, so every index is in range and only the count of four is
         // wrong. The face is in the second mesh, leaving the first one sound.
         face.mIndices = new unsigned[4]{0, 1, 2, 0};
       }},
      {"a channel naming no node",
       [](aiScene& s) {
         s.mNumAnimations = 1;
         s.mAnimations = new aiAnimation* [1] { new aiAnimation() };
         s.mAnimations[0]->mNumChannels = 1;
         s.mAnimations[0]->mChannels = new aiNodeAnim* [1] { new aiNodeAnim() };
         // The nodes are called root, first and second, so this channel matches none of them.
         s.mAnimations[0]->mChannels[0]->mNodeName.Set("nowhere");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto model = scene_with_root("root");
    add_default_material(*model, "m");
    give_meshes(add_child(model->mRootNode, "first"), {add_triangle_mesh(*model, "a")});
    give_meshes(add_child(model->mRootNode, "second"), {add_triangle_mesh(*model, "b")});
    c.spoil(*model);
    // Counted afresh for each case, because the model's material may already be registered when
    // the failure comes and must be gone again afterwards.
    const auto materials_before = materials.list_materials().size();
    EXPECT_ANY_THROW(import_scene(*model));
    ASSERT_EQ(scene.root_objects().size(), 1u);
    EXPECT_EQ(scene.root_objects()[0], keep);
    EXPECT_TRUE(keep->children().empty());
    EXPECT_EQ(materials.list_materials().size(), materials_before);
  }
}

} // namespace
} // namespace modelio_test

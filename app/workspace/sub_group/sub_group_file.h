#pragma once
// The sub-group file (".sub_grp"): a subtree of scene objects with the
// meshes, textures, samplers, materials and components it uses, to be
// imported as new objects into this or another scene.
//
// Layout: an empty line, "Ostrel_SubGroup;Spec Version=0.0.1", then six
// sections, each between its header and trailer line: the mesh, texture and
// sampler block tables of the workspace block dump, then the material,
// component and object tables (sub_group_tables.h).
//
// Thread rules: the caller's thread; writing reads pixels back from the GPU
// and reading makes device objects, both through the device given (or the
// process-wide backend's).

#include <filesystem>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/workspace/formats/block_dump.h"
#include "app/workspace/sub_group/sub_group_serializers.h"
#include "app/workspace/sub_group/sub_group_stores.h"
#include "app/workspace/sub_group/sub_group_tables.h"
#include "backend/device/device.h"
#include "backend/graph/material_manager.h"
#include "engine/scene.h"

namespace ostrel::engine::sub_group {

inline constexpr const char* marker = "Ostrel_SubGroup";
inline constexpr const char* spec_version = "0.0.1";
inline constexpr const char* file_extension = ".sub_grp";
inline constexpr const char* material_table_line = "Material_Table;Version=0.0.1";
inline constexpr const char* material_table_end_line = "Material_Table_End";
inline constexpr const char* components_table_line = "Components_Table;Version=0.0.1";
inline constexpr const char* components_table_end_line = "Components_Table_End";
inline constexpr const char* objs_table_line = "Objs_Table;Version=0.0.1";
inline constexpr const char* objs_table_end_line = "Objs_Table_End";

// [SECTION] Writing
// The whole file from `stores` (built by collect_stores). Every write is
// checked: a failed one throws, as do the section writers' own errors, and
// the output is then incomplete. The first form uses the process-wide
// backend's device.
void write(IOutputStream& out, StoreSet& stores, ICompSerializerQuery& query);
void write(IOutputStream& out, StoreSet& stores, ICompSerializerQuery& query, backend::Device& device);

// Exports the subtrees of `roots` to `path` with a fresh serializer query.
// The file is written under a temporary name and put in place only when
// complete: false, with the error logged and nothing left at `path` but
// what was there before, when it cannot be opened, written or closed.
bool write_file(const std::filesystem::path& path, const std::vector<std::shared_ptr<IGameObject>>& roots);
bool write_file(const std::filesystem::path& path, const std::vector<std::shared_ptr<IGameObject>>& roots,
                backend::Device& device);

// [SECTION] Reading
// What a file holds, before anything is made of it (no GPU).
struct FileContent {
  kelvo::BlockDumpContent blocks;
  nlohmann::json materials;
  nlohmann::json components;
  nlohmann::json objects;
};

// Lines before the marker line are skipped; std::runtime_error "No SubGroup
// Found" without one. A section whose header names another version is not
// read, and neither is the next one, whose header test meets the skipped
// section's first line. Nothing after the object section's trailer is read.
// Every size in the file is checked against what is left before anything is
// allocated; a cut-off file fails.
FileContent parse(IInputStream& in);

// The materials (in `library`), components and objects (through `scene`,
// outside its tree) of `content`, into `stores`, whose mesh, texture and
// sampler stores already hold the content's blocks in file order.
void apply_tables(const FileContent& content, StoreSet& stores, ICompSerializerQuery& query, Scene& scene,
                  backend::MaterialLibrary& library);

// Makes the device objects of `content`'s blocks, then applies its tables.
StoreSet build(FileContent&& content, ICompSerializerQuery& query, Scene& scene, backend::Device& device,
               backend::MaterialLibrary& library);

// parse, then build. The returned ObjStore holds the new objects, each with
// its parent reference set and none yet in the scene (attach_objects puts
// them there). Any failure throws and leaves the scene untouched; materials
// already made stay in the library. The first form uses the process-wide
// backend's device and material library.
StoreSet read(IInputStream& in, ICompSerializerQuery& query, Scene& scene);
StoreSet read(IInputStream& in, ICompSerializerQuery& query, Scene& scene, backend::Device& device,
              backend::MaterialLibrary& library);

// Adds the ObjStore's objects to `scene` in index order, each under its
// parent (or to the root list without one), calling the change callback.
void attach_objects(const StoreSet& stores, Scene& scene);

} // namespace ostrel::engine::sub_group

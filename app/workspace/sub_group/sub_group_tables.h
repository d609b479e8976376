#pragma once
// The three JSON sections of a sub-group file: materials, components and
// objects. Each body is a "Size={n}" line, n bytes of compact JSON and a
// closing line; every index in them is an index of the sub-group stores.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/workspace/formats/streams.h"
#include "app/workspace/sub_group/sub_group_serializers.h"
#include "backend/graph/material_manager.h"
#include "engine/scene.h"

namespace ostrel::engine::sub_group {

using IOutputStream = kelvo::stream::IOutputStream;
using IInputStream = kelvo::stream::IInputStream;

inline constexpr const char* end_materials_line = "End_Materials";
inline constexpr const char* end_components_line = "End_Components";
inline constexpr const char* end_objs_line = "End_Objs";

// [SECTION] Framing
// Writes the text; std::runtime_error "Error in Writing SubGroup" once the stream has failed.
void put_text(IOutputStream& out, std::string_view text);
// "Size={n}\n", the n bytes of `doc` dumped compactly, then `closing` and a line feed.
void write_json_block(IOutputStream& out, const nlohmann::json& doc, const char* closing);
// The document of one body and its closing line. A "Size" that is missing,
// no whole number, negative or larger than what is left fails before
// anything is read; so do a parse error and a missing closing line.
nlohmann::json read_json_block(IInputStream& in, const char* closing);

// [SECTION] Documents
// {"materials": [...]}: one workspace material element per MaterialStore entry;
// textures and samplers by TextureStore and SamplerStore index.
nlohmann::json material_document(MaterialStore& materials, TextureStore& textures, SamplerStore& samplers);
// Creates each material in the library (a taken name gets the library's
// unique form) and adds it to `materials`.
void apply_material_document(const nlohmann::json& doc, MaterialStore& materials, const TextureStore& textures,
                             const SamplerStore& samplers, backend::MaterialLibrary& library);

// {"Components": [...]}: one element per ComponentStore entry, so that the
// object table's indices name the same components on reading; an entry whose
// class has no sub-group serializer is written as null (and logged).
nlohmann::json component_document(ComponentStore& components, ICompSerializerQuery& query);
// One ComponentStore entry per element: an element that is null, names no
// serializer or fails to read leaves an empty placeholder (logged).
void apply_component_document(const nlohmann::json& doc, ComponentStore& components, const ICompSerializerQuery& query);

// {"objs": [{"components", "name", "parent"}]}. std::runtime_error "Comp Index
// Not Found in Store" for a component the store does not hold.
nlohmann::json obj_document(ObjStore& objects, ComponentStore& components);
// New objects of `scene`, not yet in its tree, with their components and a
// parent reference to an object read earlier.
void apply_obj_document(const nlohmann::json& doc, ObjStore& objects, const ComponentStore& components, Scene& scene);

// [SECTION] Tables: a document and its framing
void write_material_table(MaterialStore& materials, TextureStore& textures, SamplerStore& samplers, IOutputStream& out);
void read_material_table(MaterialStore& materials, const TextureStore& textures, const SamplerStore& samplers,
                         backend::MaterialLibrary& library, IInputStream& in);
void write_component_table(IOutputStream& out, ComponentStore& components, ICompSerializerQuery& query);
void read_component_table(IInputStream& in, ComponentStore& components, const ICompSerializerQuery& query);
void write_obj_table(IOutputStream& out, ObjStore& objects, ComponentStore& components);
void read_obj_table(IInputStream& in, ObjStore& objects, const ComponentStore& components, Scene& scene);

} // namespace ostrel::engine::sub_group

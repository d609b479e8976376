/*
 * Writes a set of stores as a sub-group file and reads such a file back in stages. Export gathers
 * the stores, then writes the tables so that each comes after those it draws on. Import first
 * parses the text into a FileContent, then makes the device objects, then applies the material,
 * component and object tables; putting the objects into the scene is a separate last step for the
 * caller. Components name meshes, materials and sky textures by store index, so the stores must
 * keep the file's order in both directions.
 */
#include "app/workspace/sub_group/sub_group_file.h"

#include <stdexcept>

#include <fmt/format.h>

#include "app/workspace/formats/key_values.h"
#include "app/workspace/sub_group/sub_group_log.h"
#include "backend/graph/backend.h"

namespace ostrel::engine::sub_group {

namespace {

void put_line(IOutputStream& out, const char* line) {
  put_text(out, line);
  put_text(out, "\n");
}

// The serializers keep plain pointers to these stores, so a query used for a second operation has
// to be wired again before any component is saved or loaded.
void wire(ICompSerializerQuery& query, StoreSet& stores) {
  for (IComponentSerializer* serializer : query.list_serializers()) {
    serializer->set_stores(stores);
  }
}

// Callers dereference the device straight away; throwing here is what lets them skip the check.
backend::Backend& process_backend() {
  backend::Backend* backend = backend::get_backend();
  if (backend == nullptr || !backend->device) {
    throw std::runtime_error("Backend Has No Device");
  }
  return *backend;
}

// One section after the block tables: its header, else the section is skipped.
template <typename F> bool json_section(IInputStream& in, const char* header, const char* trailer, F&& read) {
  // The header line is consumed even when it does not match. The section's field in FileContent
  // then stays a null JSON value.
  if (in.read_line_str() != header) {
    return false;
  }
  read();
  // `read` has to stop just before the trailer. For the materials, for example, the next line must
  // be exactly "Material_Table_End"; anything else throws and ends the whole parse.
  if (const std::string line = in.read_line_str(); line != trailer) {
    throw std::runtime_error(fmt::format("SubGroup section not closed: \"{}\" where \"{}\" belongs", line, trailer));
  }
  return true;
}

class StoreMaker {
public:
  StoreMaker(StoreSet& stores, backend::Device& device) : stores_(stores), device_(device) {}

  void make(const kelvo::BlockDumpContent& blocks) {
    // With no blocks at all, say a file of bare transforms, no immediate context is created.
    if (blocks.meshes.empty() && blocks.textures.empty() && blocks.samplers.empty()) {
      return;
    }
    auto ctx = device_.create_immediate_context();
    if (!ctx) {
      throw std::runtime_error("Backend Has No Device");
    }
    // Appending in file order gives the first mesh block index 0, the second index 1 and so on,
    // which are the numbers the component table uses. Textures and samplers follow the same rule.
    for (const kelvo::MeshData& mesh : blocks.meshes) {
      stores_.meshes->append(kelvo::create_mesh(*ctx, mesh));
    }
    for (const kelvo::TextureData& texture : blocks.textures) {
      stores_.textures->append(kelvo::create_texture(*ctx, texture));
    }
    for (const backend::SamplerDesc& desc : blocks.samplers) {
      stores_.samplers->append(ctx->create_sampler(desc));
    }
  }

private:
  StoreSet& stores_;
  backend::Device& device_;
};

} // namespace

// [SECTION] Writing

void write(IOutputStream& out, StoreSet& stores, ICompSerializerQuery& query) {
  write(out, stores, query, *process_backend().device);
}

void write(IOutputStream& out, StoreSet& stores, ICompSerializerQuery& query, backend::Device& device) {
  // Serializers start with null store pointers, so this must come before the component table is
  // written.
  wire(query, stores);
  put_text(out, "\n");
  put_text(out, std::string(marker) + ";");
  put_text(out, fmt::format("Spec Version={}\n", spec_version));
  // The block writers check their own writes.
  put_line(out, kelvo::mesh_table_line);
  // The block and material tables go out before any component is serialized, so `stores` must
  // already hold everything the components use. A mesh first added by a serializer would get an
  // index with no block in the file.
  kelvo::write_mesh_table(*stores.meshes, device, out);
  put_line(out, kelvo::mesh_table_end_line);
  put_line(out, kelvo::texture_table_line);
  kelvo::write_texture_table(*stores.textures, device, out);
  put_line(out, kelvo::texture_table_end_line);
  put_line(out, kelvo::sampler_table_line);
  kelvo::write_sampler_table(*stores.samplers, out);
  put_line(out, kelvo::sampler_table_end_line);
  put_line(out, material_table_line);
  write_material_table(*stores.materials, *stores.textures, *stores.samplers, out);
  put_line(out, material_table_end_line);
  put_line(out, components_table_line);
  write_component_table(out, *stores.components, query);
  put_line(out, components_table_end_line);
  put_line(out, objs_table_line);
  write_obj_table(out, *stores.objects, *stores.components);
  put_line(out, objs_table_end_line);
}

bool write_file(const std::filesystem::path& path, const std::vector<std::shared_ptr<IGameObject>>& roots) {
  backend::Backend* backend = backend::get_backend();
  // Checked here rather than through process_backend, which throws: this function reports failure
  // by returning false.
  if (backend == nullptr || !backend->device) {
    logger()->error("SubGroup Export to {} failed: Backend Has No Device", path.string());
    return false;
  }
  return write_file(path, roots, *backend->device);
}

bool write_file(const std::filesystem::path& path, const std::vector<std::shared_ptr<IGameObject>>& roots,
                backend::Device& device) {
  try {
    // Declared before the query, so the stores outlive the serializers that point into them.
    StoreSet stores = collect_stores(roots);
    const std::unique_ptr<CompSerializerQuery> query = make_comp_serializer_query();
    // Written beside the path; a stream never closed removes its file.
    kelvo::stream::OutputStream out(path);
    write(out, stores, *query, device);
    // Only a successful close completes the file, so success is logged after it and a failed close
    // takes the same path as a failed write.
    if (!out.close()) {
      throw std::runtime_error("Cannot complete " + path.string());
    }
  } catch (const std::exception& error) {
    logger()->error("SubGroup Export to {} failed: {}", path.string(), error.what());
    return false;
  }
  logger()->info("SubGroup Export to {}", path.string());
  return true;
}

// [SECTION] Reading

FileContent parse(IInputStream& in) {
  FileContent content;
  bool found = false;
  while (!in.eof()) {
    const std::string line = in.read_line_str();
    // The empty line that write puts first is passed over here, as is any other text before the
    // marker.
    if (!line.starts_with(marker)) {
      continue;
    }
    found = true;
    // Every version of the marker line is read alike.
    const std::vector<std::string> fields = kelvo::split_fields(line);
    if (fields.size() > 1 && fields[1].starts_with("Spec Version")) {
      logger()->info("SubGroup {}", fields[1]);
    }
    // The block reader must leave the stream at the material header, because json_section tests
    // the very next line.
    content.blocks = kelvo::parse_block_dump(in);
    json_section(in, material_table_line, material_table_end_line,
                 [&] { content.materials = read_json_block(in, end_materials_line); });
    json_section(in, components_table_line, components_table_end_line,
                 [&] { content.components = read_json_block(in, end_components_line); });
    json_section(in, objs_table_line, objs_table_end_line,
                 [&] { content.objects = read_json_block(in, end_objs_line); });
    // One sub-group per file: what follows its last section is not read.
    break;
  }
  if (!found) {
    throw std::runtime_error("No SubGroup Found");
  }
  return content;
}

void apply_tables(const FileContent& content, StoreSet& stores, ICompSerializerQuery& query, Scene& scene,
                  backend::MaterialLibrary& library) {
  // The order below follows the references: materials look up textures and samplers, components
  // look up materials, and objects look up components. Applying a table earlier would leave its
  // lookups without targets.
  wire(query, stores);
  apply_material_document(content.materials, *stores.materials, *stores.textures, *stores.samplers, library);
  logger()->info("Material Read");
  apply_component_document(content.components, *stores.components, query);
  logger()->info("Component Read");
  apply_obj_document(content.objects, *stores.objects, *stores.components, scene);
}

StoreSet build(FileContent&& content, ICompSerializerQuery& query, Scene& scene, backend::Device& device,
               backend::MaterialLibrary& library) {
  StoreSet stores;
  // Must precede apply_tables, whose index lookups need the meshes, textures and samplers in
  // place.
  StoreMaker(stores, device).make(content.blocks);
  apply_tables(content, stores, query, scene, library);
  return stores;
}

StoreSet read(IInputStream& in, ICompSerializerQuery& query, Scene& scene) {
  backend::Backend& backend = process_backend();
  return read(in, query, scene, *backend.device, backend.materials);
}

StoreSet read(IInputStream& in, ICompSerializerQuery& query, Scene& scene, backend::Device& device,
              backend::MaterialLibrary& library) {
  return build(parse(in), query, scene, device, library);
}

void attach_objects(const StoreSet& stores, Scene& scene) {
  for (std::uint32_t i = 0; i < stores.objects->size(); ++i) {
    const std::shared_ptr<IGameObject>& object = stores.objects->at(i);
    // lock() gives an empty pointer for an object without a parent, or whose parent no longer
    // exists, and the object then joins the root list.
    scene.add_obj_and_notify(object, object->parent().lock());
  }
}

} // namespace ostrel::engine::sub_group

// The functions the program exports (exports.map). Taking their addresses here links them in:
// nothing else in the program calls them.

#include "modelio/logger.h"
#include "modelio/scene_importer.h"

namespace {

[[gnu::used]] const void* const exported_functions[] = {
    reinterpret_cast<const void*>(&ostrel::modelIO::SceneImporter::importer),
    reinterpret_cast<const void*>(&ostrel::modelIO::SceneImporter::import_from_memory),
    reinterpret_cast<const void*>(&ostrel::modelIO::setup_logger),
};

} // namespace

#pragma once

namespace quendix {

// Registers the modules of this library: the box definitions (145).
void registerDocumentModules();

} // namespace quendix

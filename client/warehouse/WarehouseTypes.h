#pragma once

namespace quendix {

// Declares the goods request (100), the stock-taking (123) and the count
// sheet (172) in the type registry: rights, commands and options; once.
void DeclareCountTypes();

} // namespace quendix

#pragma once

namespace quendix {

struct DocumentPolicy;
class DocumentWindowClass;

// Module 145: the boxes of the login company, fixed sets of goods with
// quantities under a code the user types; the document windows' code entry
// in its box mode adds a box's goods at once. A document window without
// partner, dates, audit or print.
DocumentPolicy BoxDefinitionPolicy();
const DocumentWindowClass &TFRM_CBZClass();

} // namespace quendix

// The global table of the fixture's fixed texts: display menus and options, warning and
// error codes, control-channel functions, RDM descriptions, event-log texts. Components
// name a text by its id (1 to 1110) and read it here.
#pragma once

#include <cstdint>

#include "framework/util/SVNInfo.h"

class TextTable {
public:
    static constexpr uint32_t FirstId = 1;
    static constexpr uint32_t LastId = 1110;

    // Stores every text and formats the version (id 4) and revision (id 5) texts from
    // the build information. Runs once at start, before any reader.
    static void Init(const SVNInfo& build = SVNInfo::build());

    // Ids 3 and 829 name the product once the fixture variant is known: variant 1 has
    // the plain name, every other variant the DX name.
    static void SetProductName(uint32_t variant);

    // The text of an id; null when the id has no text or lies outside 1 to 1110.
    static const char* Text(uint32_t id);
};

/*
 * Builds the id-to-text array at compile time, with the id rules checked there too, and serves
 * lookups from a writable copy. Init restores that copy and adds the two formatted texts;
 * SetProductName then swaps the name entries. It has to run after Init, which puts the variant-1
 * name back. Text returns the stored pointer, not a copy.
 */
#include "ui/text/TextTable.h"

#include <array>
#include <cstddef>
#include <cstdio>

#include "ui/text/TextTableContents.h"

namespace {

using text_table_contents::Entries;
using text_table_contents::ProductNameOther;
using text_table_contents::ProductNameVariant1;

constexpr size_t EntryCount = TextTable::LastId + 1;  // index 0 unused
constexpr uint32_t ProductNameIds[] = {3, 829};
constexpr uint32_t VersionId = 4;
constexpr uint32_t RevisionId = 5;
constexpr size_t BuildTextSize = 16;

constexpr bool idsRiseWithinRange()
{
    uint32_t previous = 0;
    for (const auto& entry : Entries) {
        // Starting from 0, the strict rise also rejects id 0 and duplicates.
        if (entry.id <= previous || entry.id > TextTable::LastId) {
            return false;
        }
        previous = entry.id;
    }
    return true;
}
static_assert(idsRiseWithinRange(), "text ids must rise, each once, up to 1110");

constexpr std::array<const char*, EntryCount> buildInitialTable()
{
    std::array<const char*, EntryCount> table{};
    for (const auto& entry : Entries) {
        table[entry.id] = entry.text;
    }
    return table;
}
constexpr std::array<const char*, EntryCount> InitialTable = buildInitialTable();

// The run-time texts take ids that the contents leave free, and the product name ids
// start with the variant-1 name.
constexpr bool runTimeIdsFit()
{
    for (uint32_t id : ProductNameIds) {
        // Compares pointers, not characters, so the contents must use this very constant.
        if (InitialTable[id] != ProductNameVariant1) {
            return false;
        }
    }
    return InitialTable[VersionId] == nullptr && InitialTable[RevisionId] == nullptr;
}
static_assert(runTimeIdsFit());

// Constant-initialised, so the fixed texts can be read even before Init; ids 4 and 5 are null
// until then.
constinit std::array<const char*, EntryCount> g_table = InitialTable;
char g_versionText[BuildTextSize];
char g_revisionText[BuildTextSize];

}  // namespace

void TextTable::Init(const SVNInfo& build)
{
    // Builds from modified or mixed sources carry the mark "M".
    const char* suffix = (build.isModified() || build.isMixedRevisions()) ? "M" : "";
    std::snprintf(g_versionText, sizeof g_versionText, "V%i.%i.%s%s", 1, 1, "0", suffix);
    // Pads to four digits: revision 57 gives R0057, and 12345 stays R12345.
    std::snprintf(g_revisionText, sizeof g_revisionText, "R%04i%s", static_cast<int>(build.getRevision()),
                  suffix);

    g_table = InitialTable;
    g_table[VersionId] = g_versionText;
    g_table[RevisionId] = g_revisionText;
}

void TextTable::SetProductName(uint32_t variant)
{
    const char* name = variant == 1 ? ProductNameVariant1 : ProductNameOther;
    for (uint32_t id : ProductNameIds) {
        g_table[id] = name;
    }
}

const char* TextTable::Text(uint32_t id)
{
    if (id < FirstId || id > LastId) {
        return nullptr;
    }
    return g_table[id];
}

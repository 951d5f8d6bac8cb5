/*
 * Holds one constant build record, prints it as a framed box and answers questions about it. The
 * record's texts are copied into its own fields at compile time, so it is ready before any
 * run-time initialisation. The flag and revision queries interpret the stored texts anew on each
 * call.
 */
#include "framework/util/SVNInfo.h"

#include <cstdlib>
#include <cstring>

#include "platform/Console.h"

// The working copy is known only to the build system; it passes it in as a file URL.
#ifndef CONTROLLER_WORKING_COPY_URL
#define CONTROLLER_WORKING_COPY_URL ""
#endif

namespace {

// The arguments follow the constructor's order: revision, date, build time, revision range, mixed
// revisions, modified, URL. All are texts, so the compiler would not notice two of them swapped.
constexpr SVNInfo ThisBuild("122", "2013/05/27 07:17:16", "2013/05/27 07:18:05", "121:122", "yes", "no",
                            CONTROLLER_WORKING_COPY_URL);

// Must equal the width 32 in the URL formats below, or the right border of the box no longer lines
// up.
constexpr size_t UrlPieceLength = 32;

bool isYes(const char* text)
{
    // The comparison is exact and case-sensitive; any other text counts as no. "yes" with its
    // terminator just fills a flag field of 4 bytes.
    return std::strcmp(text, "yes") == 0;
}

}  // namespace

const SVNInfo& SVNInfo::build()
{
    return ThisBuild;
}

void SVNInfo::print() const
{
    rtos::ConsolePrintf("************************************************************\n");
    rtos::ConsolePrintf("* SVNInfo:                                                 *\n");
    rtos::ConsolePrintf("*----------------------------------------------------------*\n");
    rtos::ConsolePrintf("*   Revision:         %-4s                                 *\n", m_revision);
    rtos::ConsolePrintf("*   Date:             %-32s     *\n", m_date);
    rtos::ConsolePrintf("*   Build Time:       %-32s     *\n", m_buildTime);
    rtos::ConsolePrintf("*   Revision Range:   %-32s     *\n", m_revisionRange);
    rtos::ConsolePrintf("*   Mixed Revisions:  %-4s                                 *\n", m_mixedRevisions);
    rtos::ConsolePrintf("*   Modified:         %-4s                                 *\n", m_modified);
    const size_t urlLength = std::strlen(m_url);
    // A URL of 70 characters is printed as pieces of 32, 32 and 6; only the first carries the
    // label. The precision limits each piece, since the text runs on behind it.
    for (size_t start = 0; start < urlLength; start += UrlPieceLength) {
        const int piece = static_cast<int>(urlLength - start < UrlPieceLength ? urlLength - start : UrlPieceLength);
        if (start == 0) {
            rtos::ConsolePrintf("*   URL:              %-32.*s     *\n", piece, m_url + start);
        } else {
            rtos::ConsolePrintf("*                     %-32.*s     *\n", piece, m_url + start);
        }
    }
    rtos::ConsolePrintf("*                                                          *\n");
    rtos::ConsolePrintf("************************************************************\n");
}

bool SVNInfo::isModified() const
{
    return isYes(m_modified);
}

bool SVNInfo::isMixedRevisions() const
{
    return isYes(m_mixedRevisions);
}

int32_t SVNInfo::getRevision() const
{
    // Conversion stops at the first character that is not a digit, and a text without a leading
    // number gives 0.
    return static_cast<int32_t>(std::strtol(m_revision, nullptr, 10));
}

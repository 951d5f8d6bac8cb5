// Build information: the source revision and working copy this program was built
// from, as fixed-width texts, with the box that the start-up prints.
#pragma once

#include <cstddef>
#include <cstdint>

class SVNInfo {
public:
    static constexpr size_t RevisionSize = 32;
    static constexpr size_t DateSize = 32;
    static constexpr size_t BuildTimeSize = 32;
    static constexpr size_t RevisionRangeSize = 32;
    static constexpr size_t FlagSize = 4;
    static constexpr size_t UrlSize = 376;

    // Texts longer than their field are cut to fit; every field stays terminated.
    constexpr SVNInfo(const char* revision, const char* date, const char* buildTime,
                      const char* revisionRange, const char* mixedRevisions, const char* modified,
                      const char* url);

    // The record of this build.
    static const SVNInfo& build();

    // Writes the build-information box on the console, every line 60 characters wide
    // (longer only when a field is wider than its column).
    void print() const;

    bool isModified() const;
    bool isMixedRevisions() const;
    // The revision text as a decimal number.
    int32_t getRevision() const;

    const char* revision() const { return m_revision; }
    const char* date() const { return m_date; }
    const char* buildTime() const { return m_buildTime; }
    const char* revisionRange() const { return m_revisionRange; }
    const char* mixedRevisions() const { return m_mixedRevisions; }
    const char* modified() const { return m_modified; }
    const char* url() const { return m_url; }

private:
    template <size_t N>
    static constexpr void copyField(char (&field)[N], const char* text)
    {
        size_t i = 0;
        for (; text != nullptr && text[i] != '\0' && i + 1 < N; ++i) {
            field[i] = text[i];
        }
        for (; i < N; ++i) {
            field[i] = '\0';
        }
    }

    char m_revision[RevisionSize]{};
    char m_date[DateSize]{};
    char m_buildTime[BuildTimeSize]{};
    char m_revisionRange[RevisionRangeSize]{};
    char m_mixedRevisions[FlagSize]{};
    char m_modified[FlagSize]{};
    char m_url[UrlSize]{};
};

// Defined after the class: clang evaluates a constexpr constructor only once the
// member templates it calls are defined, and copyField comes later in the class.
constexpr SVNInfo::SVNInfo(const char* revision, const char* date, const char* buildTime,
                           const char* revisionRange, const char* mixedRevisions, const char* modified,
                           const char* url)
{
    copyField(m_revision, revision);
    copyField(m_date, date);
    copyField(m_buildTime, buildTime);
    copyField(m_revisionRange, revisionRange);
    copyField(m_mixedRevisions, mixedRevisions);
    copyField(m_modified, modified);
    copyField(m_url, url);
}

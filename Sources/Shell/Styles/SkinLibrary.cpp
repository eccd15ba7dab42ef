#include "Shell/Styles/SkinLibrary.hpp"
#include "Shell/Styles/SkinWarmUp.hpp"

#include "Core/FileBytes.hpp"
#include "Core/FileDigest.hpp"
#include "Core/Json.hpp"
#include "Core/UnicodeText.hpp"
#include "SkinKit/Archive/SkinArchive.hpp"
#include "SkinKit/Archive/SkinLoader.hpp"
#include "SkinKit/Generator/VardleDark.hpp"
#include "SkinKit/Zip/ZipArchive.hpp"
#include "SkinKit/Zip/ZipLimits.hpp"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QUuid>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <system_error>

#ifndef VARDLE_SKIN_MUSEUM_URL
#define VARDLE_SKIN_MUSEUM_URL "https://skins.quillbox.invalid/"
#endif

namespace shell {

namespace fs = std::filesystem;

namespace {

// A rename that never replaces, so a file that appeared meanwhile is never overwritten.
constexpr unsigned skinRenameNoReplace = 1; // RENAME_NOREPLACE
constexpr int skinCopyAttempts = 8;

std::string skinDisplayName(const std::string& base)
{
    std::string name = base;
    std::replace(name.begin(), name.end(), '_', ' ');
    std::replace(name.begin(), name.end(), '-', ' ');
    return name;
}

bool isSkinArchiveName(const fs::path& file)
{
    const std::string extension = core::UnicodeText::lower(file.extension().string());
    return extension == ".wsz" || extension == ".zip";
}

// The credit of the second skin that ships with the player, matched by its id prefix. No skin
// ships yet (none has a licence we can check), so there is none to give.
std::optional<std::string> skinShippedCredit(const std::string&)
{
    return std::nullopt;
}

SkinEntry skinUserEntry(const fs::path& file)
{
    const std::string base = file.stem().string();
    const std::string lower = core::UnicodeText::lower(base);
    return SkinEntry{"user:" + lower, skinDisplayName(base), SkinEntry::Origin::user, file, skinShippedCredit(lower)};
}

std::optional<fs::path> skinCanonical(const fs::path& file)
{
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(file, error), error);
    if (error)
        return std::nullopt;
    return resolved;
}

bool isLowerHex(std::string_view text, std::size_t length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Writes the bytes that were loaded and hashed, so the copy is exactly the skin that was checked.
bool skinWriteBytes(std::string_view bytes, int to)
{
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t w = ::write(to, bytes.data() + written, bytes.size() - written);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        written += static_cast<std::size_t>(w);
    }
    return ::fsync(to) == 0;
}

// Whether `target` is a regular file (opened without following a link) holding exactly `bytes`.
// Equal bytes imply an equal SHA-256; the size is compared before anything is read.
bool skinHoldsBytes(const fs::path& target, std::string_view bytes)
{
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info { };
    bool same =
        ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) == bytes.size();
    std::vector<char> buffer(same ? std::min<std::size_t>(bytes.size() + 1, 1 << 16) : 0);
    std::size_t offset = 0;
    while (same) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            same = n == 0 && offset == bytes.size();
            break;
        }
        const auto count = static_cast<std::size_t>(n);
        same =
            count <= bytes.size() - offset && bytes.compare(offset, count, std::string_view(buffer.data(), count)) == 0;
        offset += count;
    }
    ::close(fd);
    return same;
}

// The size of a listed archive; none when it is not a regular file.
std::optional<std::uint64_t> skinFileSize(const fs::path& file)
{
    std::error_code error;
    const fs::file_status status = fs::status(file, error);
    if (error || !fs::is_regular_file(status))
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, error);
    if (error)
        return std::nullopt;
    return size;
}

// Moves `temporary` to `target` unless something exists there; false with errno EEXIST then.
bool skinMoveNoReplace(const fs::path& temporary, const fs::path& target)
{
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), skinRenameNoReplace) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a hard link refuses an existing name as well.
    if (::link(temporary.c_str(), target.c_str()) != 0)
        return false;
    ::unlink(temporary.c_str());
    return true;
}

fs::path skinSuffixedTarget(const fs::path& folder, const std::string& base)
{
    const std::string suffix = QUuid::createUuid().toString(QUuid::WithoutBraces).left(6).toStdString();
    return folder / (base + "-" + suffix + ".wsz");
}

std::optional<skinkit::ZipError> firstUnreadableSkinFile(std::string_view bytes)
{
    auto archive = skinkit::ZipArchive::open(bytes, skinkit::ZipLimits::skin);
    if (!archive)
        return std::nullopt;
    auto classified = skinkit::SkinArchive::classify(*archive);
    if (!classified || classified->entryErrors.empty())
        return std::nullopt;
    return classified->entryErrors.front().error;
}

} // namespace

std::optional<fs::path> SkinLibrary::defaultBundledDirectory(const feeds::ApplicationPackage& package)
{
    for (const fs::path& catalog : package.resourceFolders()) {
        const fs::path skins = catalog.parent_path() / "Skins";
        std::error_code error;
        if (fs::exists(fs::symlink_status(skins, error)))
            return skins;
    }
    return std::nullopt;
}

SkinLibrary::SkinLibrary(std::optional<fs::path> bundledDirectory, fs::path userDirectory)
    : bundledDirectory_(std::move(bundledDirectory))
    , userDirectory_(std::move(userDirectory))
{
}

SkinEntry SkinLibrary::defaultEntry()
{
    return SkinEntry{defaultID, defaultName, SkinEntry::Origin::builtIn, std::nullopt, std::nullopt};
}

std::string SkinLibrary::museumSite()
{
    return VARDLE_SKIN_MUSEUM_URL;
}

void SkinLibrary::sortByName(std::vector<SkinEntry>& entries)
{
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(entries.begin(), entries.end(), [&collator](const SkinEntry& a, const SkinEntry& b) {
        return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
    });
}

std::vector<SkinEntry> SkinLibrary::scan(const std::optional<fs::path>& folder, SkinEntry::Origin origin)
{
    std::vector<SkinEntry> found;
    if (!folder)
        return found;
    std::error_code error;
    fs::directory_iterator it(*folder, error);
    if (error)
        return found;
    std::vector<fs::path> files;
    for (const fs::directory_entry& item : it) {
        if (isSkinArchiveName(item.path()))
            files.push_back(item.path());
    }
    // The system lists a folder in no fixed order: sort by file name so that the first of two
    // archives with one id is always the same one.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    std::set<std::string> ids;
    for (const fs::path& file : files) {
        const std::string base = file.stem().string();
        const std::string lower = core::UnicodeText::lower(base);
        SkinEntry entry;
        if (origin == SkinEntry::Origin::user) {
            entry = skinUserEntry(file);
        } else {
            if (lower == defaultID)
                continue;
            entry = SkinEntry{lower, skinDisplayName(base), origin, file, skinShippedCredit(lower)};
        }
        // Two archives under one id would make one menu item load the other's skin.
        if (!ids.insert(entry.id).second)
            continue;
        found.push_back(std::move(entry));
    }
    sortByName(found);
    return found;
}

std::optional<std::vector<SkinLibrary::MuseumRecord>> SkinLibrary::decodeMuseumListing(std::string_view bytes)
{
    auto parsed = core::Json::parse(bytes, 16);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto skins = parsed->find("skins");
    if (skins == parsed->end() || !skins->is_array())
        return std::nullopt;
    std::vector<MuseumRecord> records;
    for (const nlohmann::json& item : *skins) {
        if (!item.is_object())
            return std::nullopt;
        MuseumRecord record;
        for (auto [key, field] : {std::pair{"md5", &record.md5}, {"file", &record.file}, {"name", &record.name}}) {
            const auto value = item.find(key);
            if (value == item.end() || !value->is_string())
                return std::nullopt;
            *field = value->get<std::string>();
        }
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<SkinEntry> SkinLibrary::museumEntries(const std::optional<fs::path>& bundledDirectory)
{
    std::vector<SkinEntry> found;
    if (!bundledDirectory)
        return found;
    const fs::path folder = *bundledDirectory / museumFolder;
    // A shipped listing is a few kilobytes; anything far larger is not ours.
    auto bytes = core::FileBytes::read(folder / museumListing, 16 * 1024 * 1024);
    if (!bytes || bytes->tooLarge)
        return found;
    auto records = decodeMuseumListing(bytes->bytes);
    if (!records)
        return found;
    for (const MuseumRecord& record : *records) {
        const std::string md5 = core::UnicodeText::lower(record.md5);
        if (!isLowerHex(md5, 32))
            continue;
        const fs::path archive = folder / (md5 + ".wsz");
        std::error_code error;
        if (!fs::exists(archive, error))
            continue;
        found.push_back(SkinEntry{"museum:" + md5, record.name, SkinEntry::Origin::museum, archive,
                                  record.file + " \u2014 from the skin museum (" + museumSite()
                                      + "); all credit to the skin's author"});
    }
    sortByName(found);
    return found;
}

std::vector<SkinEntry> SkinLibrary::entries()
{
    std::vector<SkinEntry> all{defaultEntry()};
    std::vector<SkinEntry> bundled = scan(bundledDirectory_, SkinEntry::Origin::bundled);
    all.insert(all.end(), bundled.begin(), bundled.end());
    if (!museumEntries_)
        museumEntries_ = museumEntries(bundledDirectory_);
    all.insert(all.end(), museumEntries_->begin(), museumEntries_->end());
    std::vector<SkinEntry> user = scan(userDirectory_, SkinEntry::Origin::user);
    all.insert(all.end(), user.begin(), user.end());
    return all;
}

std::optional<SkinEntry> SkinLibrary::entry(std::string_view id)
{
    for (SkinEntry& entry : entries()) {
        if (entry.id == id)
            return std::move(entry);
    }
    return std::nullopt;
}

std::expected<skinkit::Skin, SkinRejection> SkinLibrary::load(const SkinEntry& entry)
{
    if (entry.origin == SkinEntry::Origin::builtIn)
        return skinkit::VardleDark::skin();
    if (auto cached = cache_.find(entry.id); cached != cache_.end())
        return cached->second;
    if (!entry.url)
        return std::unexpected(SkinRejection{"unreadable", "no file", entry.name});
    // The launch may have read it already, while Qt started.
    if (auto warmed = SkinWarmUp::take(entry.id, *entry.url)) {
        cache_.insert_or_assign(entry.id, *warmed);
        return std::move(*warmed);
    }
    auto loaded = loadFile(*entry.url);
    if (loaded)
        cache_.insert_or_assign(entry.id, *loaded);
    return loaded;
}

std::expected<skinkit::Skin, SkinRejection> SkinLibrary::loadFile(const fs::path& file)
{
    auto bytes = readSkinFile(file);
    if (!bytes)
        return std::unexpected(bytes.error());
    return loadBytes(*bytes, file);
}

std::expected<std::string, SkinRejection> SkinLibrary::readSkinFile(const fs::path& file)
{
    const auto bound = static_cast<std::uint64_t>(std::max<std::int64_t>(skinkit::ZipLimits::skin.maxArchiveBytes, 0));
    auto read = core::FileBytes::read(file, bound);
    std::optional<skinkit::ZipError> error;
    if (!read)
        error = skinkit::ZipError::corrupt("unreadable file: " + read.error().message());
    else if (read->tooLarge)
        error = skinkit::ZipError::archiveTooLarge(
            static_cast<std::int64_t>(std::min<std::uint64_t>(read->size, INT64_MAX)));
    if (error)
        return std::unexpected(
            SkinRejection{std::string(error->kind()), explanation(*error), file.filename().string()});
    return std::move(read->bytes);
}

std::expected<skinkit::Skin, SkinRejection> SkinLibrary::loadBytes(std::string_view bytes, const fs::path& file)
{
    skinkit::SkinLoadResult result = skinkit::SkinLoader::load(
        bytes, file.stem().string(), skinkit::SkinLoader::builtInFallback(), skinkit::ZipLimits::skin);
    if (result.skin)
        return std::move(*result.skin);
    skinkit::ZipError error = result.rejection.value_or(skinkit::ZipError::notASkin());
    if (error.which == skinkit::ZipError::Case::notASkin) {
        // No skin file could be read: when one was there but unreadable (encrypted, an unknown
        // method, damaged), that says more than "no skin files".
        if (const auto unreadable = firstUnreadableSkinFile(bytes))
            error = *unreadable;
    }
    return std::unexpected(SkinRejection{std::string(error.kind()), explanation(error), file.filename().string()});
}

std::string SkinLibrary::explanation(const skinkit::ZipError& error)
{
    using Case = skinkit::ZipError::Case;
    switch (error.which) {
    case Case::tooManyEntries:
    case Case::archiveTooLarge:
    case Case::entryTooLarge:
    case Case::totalTooLarge:
        return "It is larger than any classic skin (" + error.description() + "), so Quillbox refused to unpack it.";
    case Case::unsupportedMethod:
    case Case::encrypted:
    case Case::zip64:
        return "It uses a ZIP feature classic skins never do (" + error.description() + ").";
    case Case::corrupt:
    case Case::sizeMismatch:
        return "The archive is damaged (" + error.description() + ").";
    case Case::notAZip:
        return "It is not a ZIP archive, so it can't be a classic .wsz skin.";
    case Case::notASkin:
        return "It is a ZIP archive, but it holds none of the files a classic skin has.";
    }
    return "It is a ZIP archive, but it holds none of the files a classic skin has.";
}

std::optional<std::string> SkinLibrary::digest(const fs::path& file)
{
    auto digest = core::FileDigest::sha256(file, core::FileDigest::chunkSize);
    if (!digest)
        return std::nullopt;
    return std::move(*digest);
}

std::optional<std::string> SkinLibrary::md5(const fs::path& file)
{
    auto digest = core::FileDigest::md5(file, core::FileDigest::chunkSize);
    if (!digest)
        return std::nullopt;
    return std::move(*digest);
}

playback::AppSkinDebugInfo SkinLibrary::debugInfo(const SkinEntry& entry, const skinkit::Skin& skin)
{
    playback::AppSkinDebugInfo info;
    info.id = entry.id;
    info.name = entry.name;
    info.origin = std::string(toString(entry.origin));
    if (entry.url)
        info.path = entry.url->string();
    if (entry.origin != SkinEntry::Origin::builtIn)
        info.fallbackSheets = skin.report().fallbackSheets();
    info.regions = skin.report().regionSections;
    return info;
}

std::optional<SkinEntry> SkinLibrary::recognise(const fs::path& file, std::string_view bytes,
                                                const std::vector<SkinEntry>& listed)
{
    // By place: a file that is already one of the listed archives.
    if (const auto resolved = skinCanonical(file)) {
        for (const SkinEntry& entry : listed) {
            if (entry.url && skinCanonical(*entry.url) == resolved)
                return entry;
        }
    }
    // By content. Files of another size cannot match, so most are never hashed, and the dropped
    // bytes are hashed at most once.
    std::optional<std::string> sha;
    const auto sameContent = [&](const fs::path& archive) {
        if (skinFileSize(archive) != bytes.size())
            return false;
        if (!sha)
            sha = core::FileDigest::sha256(bytes);
        return digest(archive) == sha;
    };
    // A byte copy of a shipped archive.
    for (const SkinEntry& entry : listed) {
        if (entry.origin == SkinEntry::Origin::bundled && entry.url && sameContent(*entry.url))
            return entry;
    }
    // A museum skin is named by its MD5; MD5 collisions are cheap, so the SHA-256 must agree too.
    const bool museumListed = std::any_of(listed.begin(), listed.end(), [](const SkinEntry& entry) {
        return entry.origin == SkinEntry::Origin::museum && entry.url;
    });
    if (!museumListed)
        return std::nullopt;
    if (const std::optional<std::string> sum = md5(file)) {
        for (const SkinEntry& entry : listed) {
            if (entry.id == "museum:" + *sum && entry.url && sameContent(*entry.url))
                return entry;
        }
    }
    return std::nullopt;
}

std::optional<fs::path> SkinLibrary::copyIntoUserFolder(const fs::path& file, std::string_view bytes)
{
    std::error_code error;
    fs::create_directories(userDirectory_, error);
    if (error)
        return std::nullopt;
    const std::string base = file.stem().string();
    fs::path target = userDirectory_ / (base + ".wsz");
    // The name is tested without following links: only a regular file with the same content is
    // the same skin; a link or anything else there gets a fresh name.
    const fs::file_status existing = fs::symlink_status(target, error);
    if (fs::exists(existing)) {
        if (fs::is_regular_file(existing) && skinHoldsBytes(target, bytes))
            return target;
        target = skinSuffixedTarget(userDirectory_, base);
    }
    std::string temporary = (userDirectory_ / ("." + base + ".wsz.import-XXXXXX")).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const bool copied = skinWriteBytes(bytes, fd);
    const bool closed = ::close(fd) == 0;
    if (!copied || !closed) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    ::fchmodat(AT_FDCWD, temporary.c_str(), 0644, 0);
    for (int attempt = 0; attempt < skinCopyAttempts; ++attempt) {
        if (skinMoveNoReplace(temporary, target))
            return target;
        if (errno != EEXIST)
            break;
        // Someone took the name meanwhile: never overwrite, take another.
        target = skinSuffixedTarget(userDirectory_, base);
    }
    ::unlink(temporary.c_str());
    return std::nullopt;
}

std::expected<SkinLibrary::Imported, SkinRejection> SkinLibrary::importSkin(const fs::path& file)
{
    // One read serves the load, the recognition and the copy, so all three see the same bytes.
    auto bytes = readSkinFile(file);
    if (!bytes)
        return std::unexpected(bytes.error());
    auto loaded = loadBytes(*bytes, file);
    if (!loaded)
        return std::unexpected(loaded.error());
    const std::vector<SkinEntry> listed = entries();
    std::optional<SkinEntry> result = recognise(file, *bytes, listed);
    if (!result) {
        if (const auto copy = copyIntoUserFolder(file, *bytes))
            result = skinUserEntry(*copy);
    }
    if (!result) {
        // Nothing could be written: the skin serves this run from where it is. Its id may be a
        // listed entry's whose file differs; that entry's cached skin is left alone.
        SkinEntry where = skinUserEntry(file);
        where.credit.reset();
        const auto clash =
            std::find_if(listed.begin(), listed.end(), [&](const SkinEntry& e) { return e.id == where.id; });
        if (clash == listed.end() || (clash->url && skinCanonical(*clash->url) == skinCanonical(file)))
            cache_.insert_or_assign(where.id, *loaded);
        return Imported{std::move(where), std::move(*loaded)};
    }
    cache_.insert_or_assign(result->id, *loaded);
    return Imported{std::move(*result), std::move(*loaded)};
}

} // namespace shell

// Small skin archives for the skin library and classic front end tests, made in memory.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "SkinKit/Generator/VardleDarkPainter.hpp"
#include "SkinKit/Generator/VardleDarkTheme.hpp"
#include "SkinKit/Generator/WszWriter.hpp"
#include "SkinKit/Zip/ZipWriter.hpp"

namespace skinfixtures {

// The painted skin as a classic archive; `variant` changes its pledit.txt so the bytes differ.
inline std::string skinArchive(int variant = 0)
{
    static const std::map<std::string, std::string> files = [] {
        skinkit::VardleDarkPainter painter(skinkit::VardleDarkTheme::theme());
        return skinkit::WszWriter::files(painter);
    }();
    std::vector<skinkit::ZipWriter::Entry> entries;
    for (const auto& [name, data] : files) {
        std::string bytes = data;
        if (name == "pledit.txt" && variant != 0)
            bytes += "\r\n; variant " + std::to_string(variant) + "\r\n";
        entries.push_back({name, bytes, skinkit::ZipWriter::Method::deflate, std::nullopt});
    }
    return skinkit::ZipWriter::archive(entries, "");
}

inline void write(const std::filesystem::path& file, const std::string& bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// File names in a folder, sorted.
inline std::vector<std::string> names(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        found.push_back(item.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace skinfixtures

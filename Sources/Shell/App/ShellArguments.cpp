/*
 * Splits the command line into the shell's own options, skin files and a remainder kept in order.
 * parse() walks the arguments once and returns either the whole result or the first error.
 * forwardedArguments() and skinFilesIn() work on the raw list instead, sharing isSkinFile() with
 * parse() so that they recognise skins by the same test. No function here opens a skin file or
 * checks that it exists.
 */
#include "Shell/App/ShellArguments.hpp"

#include <algorithm>
#include <filesystem>

#include "Core/Numbers.hpp"
#include "Core/Paths.hpp"
#include "SkinUI/SkinScale.hpp"

namespace shell {

namespace fs = std::filesystem;

std::string ShellArguments::ParseError::description() const
{
    switch (kind) {
    case Kind::missingValue:
        return option + " needs a value";
    case Kind::badValue:
        return "bad value for " + option + ": " + value;
    case Kind::statesWithoutSnapshot:
        return "--states needs --snapshot <dir>";
    }
    return {};
}

bool ShellArguments::isSkinFile(const std::string& argument)
{
    if (argument.starts_with('-') || argument.find("://") != std::string::npos)
        return false;
    // "skin.wsz/" still names skin.wsz.
    std::string trimmed = argument;
    // The size test leaves a lone "/" as it is.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    // Taken from the last path component. A file named just ".wsz" has no extension for fs::path
    // and is refused.
    std::string extension = fs::path(trimmed).extension().string();
    if (extension.empty())
        return false;
    extension.erase(0, 1);
    // Lowers ASCII letters only, so the result does not depend on the locale.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return extension == "wsz" || extension == "zip";
}

std::expected<ShellArguments, ShellArguments::ParseError>
ShellArguments::parse(const std::vector<std::string>& arguments)
{
    ShellArguments parsed;
    const std::size_t count = arguments.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--scale") {
            if (i + 1 >= count)
                return std::unexpected(ParseError::missingValue(argument));
            // Stepping `i` consumes the value, whatever it looks like: "--style --scale" is a bad
            // value for --style, not a second option.
            const std::string& value = arguments[++i];
            const auto number = core::Numbers::parseDouble(value);
            const auto& allowed = skinui::SkinScale::allowed;
            // Text that is no number and a number outside the allowed list give the same error.
            if (!number || std::find(allowed.begin(), allowed.end(), *number) == allowed.end())
                return std::unexpected(ParseError::badValue(argument, value));
            parsed.scale = *number;
        } else if (argument == "--style") {
            if (i + 1 >= count)
                return std::unexpected(ParseError::missingValue(argument));
            const std::string& value = arguments[++i];
            if (value != "modern" && value != "classic")
                return std::unexpected(ParseError::badValue(argument, value));
            parsed.style = value;
        } else if (argument == "--no-region") {
            parsed.noRegion = true;
        } else if (argument == "--ignore-occlusion") {
            parsed.ignoreOcclusion = true;
        } else if (argument == "--snapshot") {
            if (i + 1 >= count)
                return std::unexpected(ParseError::missingValue(argument));
            parsed.snapshotDirectory = arguments[++i];
        } else if (argument == "--states") {
            // Takes everything up to the next "--" argument: "--states a b.wsz --no-region" yields
            // the states "a" and "b.wsz", so skin files belong before this option.
            while (i + 1 < count && !arguments[i + 1].starts_with("--"))
                parsed.states.push_back(arguments[++i]);
            if (parsed.states.empty())
                return std::unexpected(ParseError::missingValue(argument));
        } else if (isSkinFile(argument)) {
            parsed.skinFiles.push_back(argument);
        } else {
            parsed.remaining.push_back(argument);
        }
    }
    // Checked after the loop, so that --states may come before or after --snapshot.
    if (!parsed.states.empty() && !parsed.snapshotDirectory)
        return std::unexpected(ParseError::statesWithoutSnapshot());
    return parsed;
}

std::vector<std::string> ShellArguments::forwardedArguments(const std::vector<std::string>& arguments,
                                                            const std::string& directory)
{
    std::vector<std::string> forwarded;
    forwarded.reserve(arguments.size());
    // The running instance may have another working directory, where a relative path would name a
    // different file.
    for (const auto& argument : arguments)
        forwarded.push_back(isSkinFile(argument) ? absolute(argument, directory) : argument);
    return forwarded;
}

std::vector<std::string> ShellArguments::skinFilesIn(const std::vector<std::string>& arguments)
{
    std::vector<std::string> files;
    // Each argument is judged alone, without regard to an option before it, so a state named
    // "b.wsz" is listed here although parse() keeps it as a state.
    std::copy_if(arguments.begin(), arguments.end(), std::back_inserter(files), isSkinFile);
    return files;
}

std::string ShellArguments::absolute(const std::string& path, const std::string& directory)
{
    const std::string expanded = core::expandTilde(path, core::SystemFileManager::shared());
    // With the directory "/music/skins", "../a.wsz" becomes "/music/skins/../a.wsz" here and
    // "/music/a.wsz" once normalised.
    fs::path full = expanded.starts_with('/') ? fs::path(expanded) : fs::path(directory) / expanded;
    // Works on the text alone: ".." removes the name before it even where that name is a symbolic
    // link.
    std::string text = full.lexically_normal().string();
    // Normalising keeps a trailing slash, so "skin.wsz/" and "skin.wsz" would otherwise stay two
    // different paths.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace shell

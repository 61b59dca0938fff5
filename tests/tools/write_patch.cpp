// write_patch OUTFILE < description
//
// Writes a patch file from the description that the scenarios give (one
// record a line, see tests/scenario.py), building every record with the
// patch tool's own builders:
//   header size=auto|N tag=HEX|- version=HEX|-
//   file TYPE SRCHEX|- DSTHEX|- SIZE
//   data TYPE OFFSET SIZE PAYLOADHEX|-
//   raw HEX|-
// A tag or version other than the builders' overwrites their bytes after
// building; size=auto is the true length of the file written.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "patch_format.h"

namespace {

[[noreturn]] void fail(const std::string& what)
{
    std::cerr << "write_patch: " << what << "\n";
    std::exit(2);
}

std::string from_hex(const std::string& text)
{
    if (text == "-")
        return "";
    if (text.size() % 2 != 0)
        fail("odd hex text: " + text);
    std::string out;
    for (size_t i = 0; i < text.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string field(const std::string& word, const std::string& key)
{
    if (word.compare(0, key.size() + 1, key + "=") != 0)
        fail("expected " + key + "=..., got " + word);
    return word.substr(key.size() + 1);
}

long number(const std::string& text)
{
    size_t used = 0;
    long value = std::stol(text, &used, 10);
    if (used != text.size())
        fail("not a number: " + text);
    return value;
}

template <size_t N> void put(std::vector<unsigned char>& out, const unsigned char (&bytes)[N])
{
    out.insert(out.end(), bytes, bytes + N);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        fail("usage: write_patch OUTFILE < description");
    std::vector<unsigned char> out(patch_header_length, 0);
    bool auto_size = true;
    int32_t size = 0;
    std::string tag = "PZ", version = "1";
    bool have_header = false;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind))
            continue;
        std::vector<std::string> args;
        for (std::string word; words >> word;)
            args.push_back(word);
        if (kind == "header" && args.size() == 3) {
            std::string size_text = field(args[0], "size");
            auto_size = size_text == "auto";
            if (!auto_size)
                size = static_cast<int32_t>(number(size_text));
            tag = from_hex(field(args[1], "tag"));
            version = from_hex(field(args[2], "version"));
            if (tag.size() > 2 || version.size() > 1)
                fail("tag of at most 2 bytes and version of at most 1 byte: " + line);
            have_header = true;
        } else if (kind == "file" && args.size() == 4) {
            std::string src = from_hex(args[1]), dst = from_hex(args[2]);
            file_header record = build_file_header(src.c_str(), dst.c_str(),
                                                   static_cast<uint8_t>(number(args[0])),
                                                   static_cast<int32_t>(number(args[3])));
            unsigned char bytes[file_header_length];
            encode_file_header(record, bytes);
            put(out, bytes);
        } else if (kind == "data" && args.size() == 4) {
            data_header record = build_data_header(static_cast<int32_t>(number(args[1])),
                                                   static_cast<int32_t>(number(args[2])),
                                                   static_cast<uint16_t>(number(args[0])));
            unsigned char bytes[data_header_length];
            encode_data_header(record, bytes);
            put(out, bytes);
            std::string payload = from_hex(args[3]);
            out.insert(out.end(), payload.begin(), payload.end());
        } else if (kind == "raw" && args.size() == 1) {
            std::string payload = from_hex(args[0]);
            out.insert(out.end(), payload.begin(), payload.end());
        } else {
            fail("cannot read line: " + line);
        }
    }
    if (!have_header)
        fail("the description has no header line");

    unsigned char header[patch_header_length];
    encode_patch_header(build_patch_header(auto_size ? static_cast<int32_t>(out.size()) : size),
                        header);
    // The builders' tag and version, unless the description gives others.
    for (size_t i = 0; i < 2; ++i)
        header[i] = i < tag.size() ? static_cast<unsigned char>(tag[i]) : 0;
    header[2] = version.empty() ? 0 : static_cast<unsigned char>(version[0]);
    std::copy(header, header + patch_header_length, out.begin());

    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file)
        fail(std::string("cannot write ") + argv[1]);
    return 0;
}

// Writes the CIF records of one 1 µm pixel through the installed writer and
// checks them: status 0 when they are right.
#include <cstdio>
#include <string>

#include "pixoran/core/output_file.h"
#include "pixoran/writers/cif_format.h"

int main() {
    pixoran::StringSink sink;
    pixoran::CifWriter writer(sink);
    writer.WriteHeader(1);
    writer.WriteBox(0, 0, 1, 1);
    writer.WriteEnd();
    const std::string& text = sink.text;
    const std::string records = text.substr(text.find("L L1;"));
    if (records != "L L1;B 100 100 50 50;\r\nE\r\n") {
        std::fprintf(stderr, "unexpected records: %s\n", records.c_str());
        return 1;
    }
    return 0;
}

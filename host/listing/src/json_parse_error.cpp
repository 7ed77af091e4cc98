#include "velkorhost/json_parse_error.hpp"

#include <nlohmann/json.hpp>

#include "nxhost/heap.hpp"

namespace velkorhost {

namespace {

/** Takes nothing from the text but the parser's words where it stops being JSON. */
struct ParseErrorWords : nlohmann::detail::json_sax_acceptor<nlohmann::json> {
    std::string message;

    bool parse_error(size_t, const std::string&, const nlohmann::json::exception& error) {
        // The words after the exception's id: "parse error at line L, column C: ...".
        message = error.what();
        if (const size_t close = message.find("] "); close != std::string::npos) message.erase(0, close + 2);
        return false;
    }
};

}  // namespace

void explainNotJson(const std::string& text, CatalogueEntry& entry) {
    // On the program's thread, but the front end's work: the lexer holds several times the text.
    const nxhost::heap::StandInCode notTheProgram;
    ParseErrorWords words;
    nlohmann::json::sax_parse(text, &words);
    entry.parseError = std::move(words.message);
}

}  // namespace velkorhost

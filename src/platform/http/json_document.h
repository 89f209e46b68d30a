#pragma once

#include <QtGlobal>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

class QByteArray;

namespace velmo::http {

// A read-only view of one JSON value: a node of a tree (nlohmann::ordered_json) or a value of a
// JsonDocument. Cheap to copy; it owns nothing, so whatever holds the tree or the document must
// outlive it. Reading never throws: asking a value for another kind than its own gives false,
// zero, an empty text or a null view.
class JsonView {
public:
    // Integer: any whole number that fits in 64 signed bits; Unsigned: a whole number above that.
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Real, Text, Array, Object };

    struct Member;
    class ElementIterator;
    class MemberIterator;
    template <class Iterator>
    struct Range {
        Iterator first;
        Iterator last;
        Iterator begin() const { return first; }
        Iterator end() const { return last; }
    };

    // The null value; also what a missing member reads as.
    JsonView() = default;
    explicit JsonView(const nlohmann::ordered_json &tree);

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }
    bool isObject() const { return kind() == Kind::Object; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isText() const { return kind() == Kind::Text; }
    bool isBoolean() const { return kind() == Kind::Boolean; }
    bool isNumber() const;

    bool boolean() const;
    qint64 integer() const;
    quint64 unsignedInteger() const;
    double real() const;
    // UTF-8, as decoded.
    std::string_view text() const;

    // Elements of an array or members of an object; 0 for any other value.
    std::size_t size() const;
    // The value under key, the last one when the key comes more than once (as in a decoded tree);
    // null when there is none or this is no object.
    JsonView member(std::string_view key) const;
    // An array's elements in order; nothing for any other value.
    Range<ElementIterator> elements() const;
    // An object's members in the text's order; a key written twice comes twice. Nothing for any
    // other value.
    Range<MemberIterator> members() const;

    // The value as nlohmann's parser builds it from the same text (whole numbers from 0 up as
    // unsigned, a repeated key in its first place with its last value); only "-0" differs, as an
    // unsigned 0 that compares and prints the same.
    nlohmann::ordered_json toTree() const;
    // The node itself when this views a tree; null for a value of a document.
    const nlohmann::ordered_json *treeNode() const;

    bool isSameValue(const JsonView &other) const { return m_node == other.m_node && m_index == other.m_index; }

private:
    friend class JsonDocument;
    static constexpr std::size_t kTreeNode = ~std::size_t(0);
    JsonView(const void *document, std::size_t index) : m_node(document), m_index(index) {}
    bool inTree() const { return m_index == kTreeNode; }

    // A tree node (m_index == kTreeNode), or a document with the position of the value in it.
    const void *m_node = nullptr;
    std::size_t m_index = kTreeNode;
};

struct JsonView::Member {
    std::string_view key;
    JsonView value;
};

class JsonView::ElementIterator {
public:
    ElementIterator() = default;
    JsonView operator*() const;
    ElementIterator &operator++();
    bool operator==(const ElementIterator &other) const = default;

private:
    friend class JsonView;
    ElementIterator(const void *node, std::size_t index) : m_node(node), m_index(index) {}
    const void *m_node = nullptr;
    std::size_t m_index = 0;
};

class JsonView::MemberIterator {
public:
    MemberIterator() = default;
    Member operator*() const;
    MemberIterator &operator++();
    bool operator==(const MemberIterator &other) const = default;

private:
    friend class JsonView;
    MemberIterator(const void *node, std::size_t index) : m_node(node), m_index(index) {}
    const void *m_node = nullptr;
    std::size_t m_index = 0;
};

// A decoded JSON text, read-only, safe to read from several threads at once. Either a tree, or a
// compact document made by a fast parser for big texts, read through views without building a
// tree; such a document builds its tree only when asked for it.
class JsonDocument {
public:
    explicit JsonDocument(nlohmann::ordered_json tree);
    ~JsonDocument();
    JsonDocument(const JsonDocument &) = delete;
    JsonDocument &operator=(const JsonDocument &) = delete;

    // The text decoded by the fast parser into a compact document; null when that parser does
    // not take it. It takes nothing that nlohmann's parser refuses and reads what it takes into
    // the same values, but it refuses a few texts that nlohmann's parser reads (numbers beyond 64
    // bits, a leading byte-order mark). Both refuse nesting deeper than json::kMaxNestingDepth.
    static std::shared_ptr<const JsonDocument> compact(const QByteArray &text);

    JsonView root() const;
    // The whole value as a tree; built on first use for a compact document.
    const nlohmann::ordered_json &tree() const;

private:
    struct Compact;
    JsonDocument() = default;

    std::unique_ptr<Compact> m_compact;
    mutable std::once_flag m_treeBuilt;
    mutable std::optional<nlohmann::ordered_json> m_tree;
};

// A decoded answer body, or none: what std::optional<nlohmann::ordered_json> was, with the body
// kept as a shared JsonDocument so that readers can view it, and keep it alive, without copying.
class JsonBody {
public:
    JsonBody() = default;
    JsonBody(std::nullopt_t) {}
    JsonBody(nlohmann::ordered_json tree);
    JsonBody(std::shared_ptr<const JsonDocument> document) : m_document(std::move(document)) {}

    bool has_value() const { return m_document != nullptr; }
    explicit operator bool() const { return has_value(); }
    void reset() { m_document.reset(); }

    // The tree (built on first use for a compact document). Only with a value.
    const nlohmann::ordered_json &operator*() const { return m_document->tree(); }
    const nlohmann::ordered_json *operator->() const { return &m_document->tree(); }

    // The value without building a tree; null when there is none.
    JsonView view() const { return m_document ? m_document->root() : JsonView(); }
    const std::shared_ptr<const JsonDocument> &document() const { return m_document; }

private:
    std::shared_ptr<const JsonDocument> m_document;
};

} // namespace velmo::http

#include "platform/http/json_document.h"

#include "platform/json/bounded_json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>

#include <simdjson.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

namespace velmo::http {

using Json = nlohmann::ordered_json;
using simdjson::internal::tape_ref;
using simdjson::internal::tape_type;

namespace {

using TreeMember = Json::object_t::value_type;

const Json &treeOf(const void *node)
{
    return *static_cast<const Json *>(node);
}

tape_ref tapeOf(const void *document, std::size_t index)
{
    return tape_ref(static_cast<const simdjson::dom::document *>(document), index);
}

// The tape counts the members of a scope only up to this; beyond it they are counted by walking.
constexpr std::uint32_t kCountSaturated = std::uint32_t(simdjson::internal::JSON_COUNT_MASK);

// A parser keeps its buffers (the padded copy of the text, the index of its structure, the
// document it fills) for the next text, which then touches no fresh memory: on a big text that is
// most of the cost. One is kept while answers keep coming; a document holds its parser until
// nothing views it any more. Kept for a big answer, those buffers are several times its size, so a
// parser left idle for kIdleRelease is freed.
class ParserPool {
public:
    static constexpr std::chrono::seconds kIdleRelease{30};

    std::unique_ptr<simdjson::dom::parser> take()
    {
        QMutexLocker lock(&m_mutex);
        ++m_generation;
        if (!m_idle)
            return fresh();
        return std::move(m_idle);
    }
    void give(std::unique_ptr<simdjson::dom::parser> parser)
    {
        QMutexLocker lock(&m_mutex);
        if (m_idle)
            return;
        m_idle = std::move(parser);
        const quint64 generation = ++m_generation;
        lock.unlock();
        scheduleRelease(generation);
    }

private:
    // A parser that refuses nesting past the app's bound (near it, it may refuse a level or so
    // early; the fallback parser takes what is within the bound and refuses the rest).
    static std::unique_ptr<simdjson::dom::parser> fresh()
    {
        auto parser = std::make_unique<simdjson::dom::parser>();
        if (parser->allocate(simdjson::dom::MINIMAL_DOCUMENT_CAPACITY, json::kMaxNestingDepth) != simdjson::SUCCESS)
            return std::make_unique<simdjson::dom::parser>();
        return parser;
    }

    // Frees the kept parser unless it was taken or given back since `generation`.
    void releaseIfIdleSince(quint64 generation)
    {
        std::unique_ptr<simdjson::dom::parser> released;
        {
            QMutexLocker lock(&m_mutex);
            if (generation == m_generation)
                released = std::move(m_idle);
        }
    }
    void scheduleRelease(quint64 generation)
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        // The timer lives on the application's thread; the freeing runs on a worker.
        QMetaObject::invokeMethod(app, [this, generation] {
            QTimer::singleShot(kIdleRelease, QCoreApplication::instance(), [this, generation] {
                QThreadPool::globalInstance()->start([this, generation] { releaseIfIdleSince(generation); });
            });
        });
    }

    QMutex m_mutex;
    std::unique_ptr<simdjson::dom::parser> m_idle;
    quint64 m_generation = 0;
};

ParserPool &parsers()
{
    static ParserPool pool;
    return pool;
}

} // namespace

// ---- JsonView

JsonView::JsonView(const Json &tree) : m_node(&tree), m_index(kTreeNode) {}

JsonView::Kind JsonView::kind() const
{
    if (!m_node)
        return Kind::Null;
    if (inTree()) {
        const Json &node = treeOf(m_node);
        switch (node.type()) {
        case Json::value_t::boolean:
            return Kind::Boolean;
        case Json::value_t::number_integer:
            return Kind::Integer;
        case Json::value_t::number_unsigned:
            return node.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()) ? Kind::Unsigned
                                                                                                 : Kind::Integer;
        case Json::value_t::number_float:
            return Kind::Real;
        case Json::value_t::string:
            return Kind::Text;
        case Json::value_t::array:
            return Kind::Array;
        case Json::value_t::object:
            return Kind::Object;
        default: // null, discarded, binary
            return Kind::Null;
        }
    }
    switch (tapeOf(m_node, m_index).tape_ref_type()) {
    case tape_type::TRUE_VALUE:
    case tape_type::FALSE_VALUE:
        return Kind::Boolean;
    case tape_type::INT64:
        return Kind::Integer;
    case tape_type::UINT64: // only numbers above the signed range are stored unsigned
        return Kind::Unsigned;
    case tape_type::DOUBLE:
        return Kind::Real;
    case tape_type::STRING:
        return Kind::Text;
    case tape_type::START_ARRAY:
        return Kind::Array;
    case tape_type::START_OBJECT:
        return Kind::Object;
    default:
        return Kind::Null;
    }
}

bool JsonView::isNumber() const
{
    const Kind k = kind();
    return k == Kind::Integer || k == Kind::Unsigned || k == Kind::Real;
}

bool JsonView::boolean() const
{
    if (!m_node)
        return false;
    if (inTree()) {
        const Json &node = treeOf(m_node);
        return node.is_boolean() && node.get<bool>();
    }
    return tapeOf(m_node, m_index).is_true();
}

qint64 JsonView::integer() const
{
    if (kind() != Kind::Integer)
        return 0;
    if (inTree()) {
        const Json &node = treeOf(m_node);
        return node.is_number_unsigned() ? qint64(node.get<std::uint64_t>()) : node.get<qint64>();
    }
    return tapeOf(m_node, m_index).next_tape_value<std::int64_t>();
}

quint64 JsonView::unsignedInteger() const
{
    if (kind() != Kind::Unsigned)
        return 0;
    if (inTree())
        return treeOf(m_node).get<std::uint64_t>();
    return tapeOf(m_node, m_index).next_tape_value<std::uint64_t>();
}

double JsonView::real() const
{
    if (kind() != Kind::Real)
        return 0;
    if (inTree())
        return treeOf(m_node).get<double>();
    return tapeOf(m_node, m_index).next_tape_value<double>();
}

std::string_view JsonView::text() const
{
    if (kind() != Kind::Text)
        return {};
    if (inTree())
        return treeOf(m_node).get_ref<const std::string &>();
    return tapeOf(m_node, m_index).get_string_view();
}

std::size_t JsonView::size() const
{
    const Kind k = kind();
    if (k != Kind::Array && k != Kind::Object)
        return 0;
    if (inTree())
        return treeOf(m_node).size();
    const std::uint32_t count = tapeOf(m_node, m_index).scope_count();
    if (count < kCountSaturated)
        return count;
    std::size_t counted = 0;
    if (k == Kind::Array) {
        for ([[maybe_unused]] const JsonView element : elements())
            ++counted;
    } else {
        for ([[maybe_unused]] const Member member : members())
            ++counted;
    }
    return counted;
}

JsonView JsonView::member(std::string_view key) const
{
    if (kind() != Kind::Object)
        return {};
    if (inTree()) {
        // A tree holds each key once.
        const Json &node = treeOf(m_node);
        const auto it = node.find(key);
        return it == node.end() ? JsonView() : JsonView(*it);
    }
    JsonView found;
    for (const Member m : members()) {
        if (m.key == key)
            found = m.value;
    }
    return found;
}

JsonView::Range<JsonView::ElementIterator> JsonView::elements() const
{
    if (kind() != Kind::Array)
        return {};
    if (inTree()) {
        const auto &array = treeOf(m_node).get_ref<const Json::array_t &>();
        return {ElementIterator(array.data(), kTreeNode), ElementIterator(array.data() + array.size(), kTreeNode)};
    }
    const tape_ref tape = tapeOf(m_node, m_index);
    // Elements run from the word after "[" to the "]" word, which sits just before the index
    // the opening word points to.
    return {ElementIterator(m_node, m_index + 1), ElementIterator(m_node, tape.matching_brace_index() - 1)};
}

JsonView::Range<JsonView::MemberIterator> JsonView::members() const
{
    if (kind() != Kind::Object)
        return {};
    if (inTree()) {
        const auto &object = treeOf(m_node).get_ref<const Json::object_t &>();
        return {MemberIterator(object.data(), kTreeNode), MemberIterator(object.data() + object.size(), kTreeNode)};
    }
    const tape_ref tape = tapeOf(m_node, m_index);
    return {MemberIterator(m_node, m_index + 1), MemberIterator(m_node, tape.matching_brace_index() - 1)};
}

JsonView JsonView::ElementIterator::operator*() const
{
    if (m_index == kTreeNode)
        return JsonView(*static_cast<const Json *>(m_node));
    return JsonView(m_node, m_index);
}

JsonView::ElementIterator &JsonView::ElementIterator::operator++()
{
    if (m_index == kTreeNode)
        m_node = static_cast<const Json *>(m_node) + 1;
    else
        m_index = tapeOf(m_node, m_index).after_element();
    return *this;
}

JsonView::Member JsonView::MemberIterator::operator*() const
{
    if (m_index == kTreeNode) {
        const auto &member = *static_cast<const TreeMember *>(m_node);
        return {member.first, JsonView(member.second)};
    }
    // The key's string, then its value.
    return {tapeOf(m_node, m_index).get_string_view(), JsonView(m_node, m_index + 1)};
}

JsonView::MemberIterator &JsonView::MemberIterator::operator++()
{
    if (m_index == kTreeNode)
        m_node = static_cast<const TreeMember *>(m_node) + 1;
    else
        m_index = tapeOf(m_node, m_index + 1).after_element();
    return *this;
}

Json JsonView::toTree() const
{
    if (m_node && inTree())
        return treeOf(m_node);
    switch (kind()) {
    case Kind::Null:
        return nullptr;
    case Kind::Boolean:
        return boolean();
    case Kind::Integer: {
        // nlohmann's parser keeps whole numbers from 0 up as unsigned. "-0", which it keeps as
        // a signed 0, comes back unsigned: the two compare and print the same.
        const qint64 value = integer();
        return value >= 0 ? Json(std::uint64_t(value)) : Json(std::int64_t(value));
    }
    case Kind::Unsigned:
        return std::uint64_t(unsignedInteger());
    case Kind::Real:
        return real();
    case Kind::Text:
        return std::string(text());
    case Kind::Array: {
        Json array = Json::array();
        array.get_ref<Json::array_t &>().reserve(size());
        for (const JsonView element : elements())
            array.push_back(element.toTree());
        return array;
    }
    case Kind::Object: {
        Json object = Json::object();
        // operator[] keeps a repeated key in its first place and gives it the last value.
        for (const Member m : members())
            object[std::string(m.key)] = m.value.toTree();
        return object;
    }
    }
    return nullptr;
}

const Json *JsonView::treeNode() const
{
    return m_node && inTree() ? &treeOf(m_node) : nullptr;
}

// ---- JsonDocument

struct JsonDocument::Compact {
    explicit Compact(std::unique_ptr<simdjson::dom::parser> parser) : parser(std::move(parser)) {}
    ~Compact() { parsers().give(std::move(parser)); }
    Compact(const Compact &) = delete;
    Compact &operator=(const Compact &) = delete;

    // Holds the document.
    std::unique_ptr<simdjson::dom::parser> parser;
};

JsonDocument::JsonDocument(Json tree)
{
    m_tree.emplace(std::move(tree));
}

JsonDocument::~JsonDocument() = default;

std::shared_ptr<const JsonDocument> JsonDocument::compact(const QByteArray &text)
{
    auto compact = std::make_unique<Compact>(parsers().take());
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.constData());
    const auto length = std::size_t(text.size());
    // Spare room after the text saves copying it: the parser reads a little past the end. Not
    // capacity() - size(): capacity() also counts room before the text, left by a removal there.
    const qsizetype roomAfter = const_cast<QByteArray &>(text).data_ptr().freeSpaceAtEnd();
    const bool padded = roomAfter >= qsizetype(simdjson::SIMDJSON_PADDING);
    if (compact->parser->parse(bytes, length, !padded).error() != simdjson::SUCCESS)
        return nullptr;
    std::shared_ptr<JsonDocument> document(new JsonDocument);
    document->m_compact = std::move(compact);
    return document;
}

JsonView JsonDocument::root() const
{
    if (!m_compact)
        return JsonView(*m_tree);
    // The first word of the tape marks the root; the value follows it.
    return JsonView(&m_compact->parser->doc, 1);
}

const Json &JsonDocument::tree() const
{
    if (m_compact)
        std::call_once(m_treeBuilt, [this] { m_tree.emplace(root().toTree()); });
    return *m_tree;
}

// ---- JsonBody

JsonBody::JsonBody(Json tree) : m_document(std::make_shared<const JsonDocument>(std::move(tree))) {}

} // namespace velmo::http

#pragma once
// A failure value returned beside a result. Empty means success. A failure may wrap
// another one (its cause), which stays reachable so a caller can ask what lies beneath.

#include <memory>
#include <string>
#include <utility>

namespace feedreader {

// What kind of thing went wrong, for callers that branch on the cause.
enum class ErrorKind {
    generic,
    badAddress,   // the URL cannot be used (not a URL, wrong scheme, no host)
    transport,    // the HTTP client failed: resolve, connect, TLS, proxy, redirects
    deadline,     // the read deadline passed
    status,       // a final response outside 200..299
    body,         // reading the response body failed
    kind,         // the document's feed kind could not be detected
    unreadable,   // the document could not be read as its kind
    syntax,       // JSON syntax failure
    typeMismatch, // JSON value of the wrong kind
    tooLarge,     // a response body beyond the size the reader takes in
};

class Error {
public:
    Error() = default;
    Error(ErrorKind kind, std::string text)
        : node_(std::make_shared<const Node>(Node{kind, std::move(text), nullptr})) {}

    // A failure whose text is prefix followed by the cause's text, keeping the cause.
    static Error wrap(ErrorKind kind, std::string prefix, const Error& cause) {
        Error e;
        prefix += cause.text();
        e.node_ = std::make_shared<const Node>(Node{kind, std::move(prefix), cause.node_});
        return e;
    }

    explicit operator bool() const { return node_ != nullptr; }
    const std::string& text() const {
        static const std::string none;
        return node_ ? node_->text : none;
    }
    ErrorKind kind() const { return node_ ? node_->kind : ErrorKind::generic; }
    Error cause() const {
        Error e;
        if (node_) e.node_ = node_->cause;
        return e;
    }
    // Whether this failure, or any failure beneath it, is of the given kind.
    bool is(ErrorKind k) const {
        for (const Node* n = node_.get(); n; n = n->cause.get())
            if (n->kind == k) return true;
        return false;
    }

private:
    struct Node {
        ErrorKind kind;
        std::string text;
        std::shared_ptr<const Node> cause;
    };
    std::shared_ptr<const Node> node_;
};

// A value and a failure together; with a failure the value is not to be used.
template <class T>
struct Result {
    T value{};
    Error error;
};

} // namespace feedreader

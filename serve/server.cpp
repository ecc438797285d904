// The server's sockets: Boost.Asio accepts and Boost.Beast reads and writes HTTP, on one
// thread of the server's own; each connection is one coroutine. The update stream is a
// response that never ends, to which every update is appended as one server-sent event.
//
// Anyone on the machine may connect, token or not, so no one may stall the server or the
// program by connecting: it holds a bounded number of connections, closing any beyond at once,
// and keeps descriptors beside them for the chart's write; a connection has a few seconds for
// each request's head; the update stream, once open, stays open whatever else comes.
#include "serve.hpp"

#include "../json/json.hpp"
#include "../sys/sys.hpp"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

namespace serve {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using net::awaitable;
using net::use_awaitable;
using namespace std::chrono_literals;

namespace {

// The most connections open at once, update streams included.
constexpr std::size_t most_connections = 64;
// Descriptors the connections never take: a conversion reads the job, the MIDI file and the
// sounds' folder, and the chart's write opens its folders and a new file.
constexpr std::size_t files_kept = 32;
// The time a connection has to send a request's head, its first or the next.
constexpr auto head_time = 5s;
// The wait before accepting again where accepting failed (out of descriptors, say), which
// would fail again at once.
constexpr auto accept_pause = 100ms;

// One open update stream: the events waiting for it, and a timer that wakes its writer.
struct listener {
    explicit listener(net::any_io_executor ex) : wake(ex) {}
    net::steady_timer wake;
    std::deque<std::string> waiting;
};

std::string event_text(std::string_view name, std::string_view data) {
    return "event: " + std::string(name) + "\ndata: " + std::string(data) + "\n\n";
}

std::string json_string(std::string_view s) {
    std::string out;
    text::sink sink([&](std::string_view piece) { out.append(piece); });
    text::json_string(sink, s);
    sink.flush();
    return out;
}

std::string_view sound_type(std::string_view path) {
    std::string ext(path.substr(std::min(path.size(), path.rfind('.'))));
    for (char& ch : ext) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (ext == ".wav") return "audio/wav";
    if (ext == ".ogg") return "audio/ogg";
    if (ext == ".flac") return "audio/flac";
    if (ext == ".mp3") return "audio/mpeg";
    if (ext == ".m4a") return "audio/mp4";
    return "application/octet-stream";
}

// Headers every answer carries: nothing is kept by caches or handed on as a referrer (the
// address holds the token), nothing is sniffed, and no other site may frame the page.
template <class Message> void common_headers(Message& res) {
    res.set(http::field::server, "bmson-preview");
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.set("Content-Security-Policy", "frame-ancestors 'none'");
}

} // namespace

struct server::impl {
    net::io_context io{1};
    tcp::acceptor acceptor{io};
    std::string token;
    std::uint16_t port = 0;
    sound_paths_fn sound_paths = nullptr;
    std::atomic<bool> asked{false};
    std::size_t open = 0; // connections open now, the server's thread only
    std::size_t most = most_connections;

    std::mutex m; // guards the three below, which the caller's thread sets
    std::shared_ptr<const content> current = std::make_shared<content>();
    std::string failure;

    std::list<std::shared_ptr<listener>> listeners; // the server's thread only
    std::thread thread;

    awaitable<void> accept_loop();
    awaitable<void> session(tcp::socket socket);
    awaitable<void> events(beast::tcp_stream& stream, bool head);
    awaitable<bool> send(beast::tcp_stream& stream, const http::request<http::empty_body>& req,
                         const pieces& text, std::string_view type, bool head);
    void broadcast(std::string text);
};

namespace {

template <class Body>
http::response<Body> answer_of(const http::request<http::empty_body>& req, http::status status,
                               std::string_view type) {
    http::response<Body> res{status, req.version()};
    common_headers(res);
    res.set(http::field::content_type, type);
    res.keep_alive(req.keep_alive());
    return res;
}

} // namespace

awaitable<void> server::impl::accept_loop() {
    net::steady_timer pause(io);
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(net::redirect_error(use_awaitable, ec));
        if (ec == net::error::operation_aborted) co_return;
        if (ec) {
            pause.expires_after(accept_pause);
            co_await pause.async_wait(net::redirect_error(use_awaitable, ec));
            continue;
        }
        if (open >= most) {
            socket.close(ec);
            continue;
        }
        ++open;
        // A connection's failure ends that connection alone.
        net::co_spawn(io, session(std::move(socket)), [this](std::exception_ptr) { --open; });
    }
}

awaitable<void> server::impl::session(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    for (;;) {
        http::request_parser<http::empty_body> parser;
        parser.header_limit(16 * 1024);
        stream.expires_after(head_time);
        co_await http::async_read(stream, buffer, parser, net::redirect_error(use_awaitable, ec));
        if (ec) co_return;
        http::request<http::empty_body> req = parser.release();
        std::shared_ptr<const content> now;
        {
            std::lock_guard lock(m);
            now = current;
        }
        route r = route_of(req.method_string(), req.target(), req[http::field::host], token, port,
                           now->sounds);
        const bool head = req.method() == http::verb::head;
        if (r.answer == answer::events) {
            co_await events(stream, head);
            co_return;
        }
        if (r.answer == answer::page || r.answer == answer::data) {
            if (r.answer == answer::page) asked = true;
            const bool page = r.answer == answer::page;
            const bool change = !page && r.since != 0 && r.since == now->change_since;
            if (!co_await send(stream, req,
                               page     ? now->page
                               : change ? now->change
                                        : now->data,
                               page ? "text/html; charset=utf-8" : "application/json", head))
                co_return;
            continue;
        }
        std::vector<char> file;
        std::string_view body, type = "text/plain; charset=utf-8";
        http::status status = http::status::ok;
        switch (r.answer) {
        case answer::sound: {
            // The file as the links lead: a link to a file outside the chart's folder is not
            // served, whatever its name.
            const std::optional<std::string> root =
                sys::real_path(now->folder.empty() ? "." : now->folder);
            for (const std::string& path : sound_paths(now->folder, r.sound)) {
                const std::optional<std::string> real = sys::real_path(path);
                if (!root || !real || !resolved_inside(*root, *real) || !sys::file_exists(*real))
                    continue;
                try {
                    const sys::bytes bytes = sys::read_file(*real, "音声ファイル");
                    file.assign(bytes.begin(), bytes.end());
                    body = std::string_view(file.data(), file.size());
                    type = sound_type(path);
                } catch (const std::exception&) {
                    status = http::status::internal_server_error;
                    body = "cannot read the sound file\n";
                }
                break;
            }
            if (body.empty() && status == http::status::ok) {
                status = http::status::not_found;
                body = "no such sound file\n";
            }
            break;
        }
        case answer::not_allowed:
            status = http::status::method_not_allowed;
            body = "only GET\n";
            break;
        case answer::forbidden:
            status = http::status::forbidden;
            body = "forbidden\n";
            break;
        default:
            status = http::status::not_found;
            body = "not found\n";
        }
        auto res = answer_of<http::span_body<const char>>(req, status, type);
        if (status == http::status::method_not_allowed) res.set(http::field::allow, "GET, HEAD");
        if (!head) res.body() = beast::span<const char>(body.data(), body.size());
        res.prepare_payload();
        if (head) res.content_length(body.size());
        stream.expires_after(300s);
        co_await http::async_write(stream, res, net::redirect_error(use_awaitable, ec));
        if (ec || !res.keep_alive()) co_return;
    }
}

// Answers with a text made of pieces, written as they are; false where the connection ends.
awaitable<bool> server::impl::send(beast::tcp_stream& stream,
                                   const http::request<http::empty_body>& req, const pieces& text,
                                   std::string_view type, bool head) {
    auto res = answer_of<http::empty_body>(req, http::status::ok, type);
    std::vector<net::const_buffer> buffers;
    std::size_t size = 0;
    for (const std::shared_ptr<const std::string>& p : text) {
        buffers.push_back(net::buffer(*p));
        size += p->size();
    }
    res.content_length(size);
    http::response_serializer<http::empty_body> sr{res};
    boost::system::error_code ec;
    stream.expires_after(300s);
    co_await http::async_write_header(stream, sr, net::redirect_error(use_awaitable, ec));
    if (!ec && !head)
        co_await net::async_write(stream, buffers, net::redirect_error(use_awaitable, ec));
    co_return !ec && res.keep_alive();
}

awaitable<void> server::impl::events(beast::tcp_stream& stream, bool head) {
    http::response<http::empty_body> res{http::status::ok, 11};
    common_headers(res);
    res.set(http::field::content_type, "text/event-stream");
    res.keep_alive(false);
    http::response_serializer<http::empty_body> sr{res};
    boost::system::error_code ec;
    stream.expires_never();
    co_await http::async_write_header(stream, sr, net::redirect_error(use_awaitable, ec));
    if (ec || head) co_return;
    auto me = std::make_shared<listener>(io.get_executor());
    {
        std::lock_guard lock(m);
        // Where the page stands: a page made before the last update fetches the new data.
        me->waiting.push_back("retry: 1000\n\n");
        me->waiting.push_back(event_text("chart", std::to_string(current->generation)));
        me->waiting.push_back(event_text("failed", json_string(failure)));
    }
    listeners.push_back(me);
    while (!ec) {
        if (me->waiting.empty()) {
            // A comment now and then keeps the connection from looking idle.
            me->wake.expires_after(15s);
            boost::system::error_code wait;
            co_await me->wake.async_wait(net::redirect_error(use_awaitable, wait));
            if (me->waiting.empty()) me->waiting.push_back(":\n\n");
        }
        std::string text;
        for (const std::string& e : me->waiting) text += e;
        me->waiting.clear();
        co_await net::async_write(stream.socket(), net::buffer(text),
                                  net::redirect_error(use_awaitable, ec));
    }
    listeners.remove(me);
}

void server::impl::broadcast(std::string text) {
    net::post(io, [this, text = std::move(text)] {
        for (const std::shared_ptr<listener>& l : listeners) {
            l->waiting.push_back(text);
            l->wake.cancel();
        }
    });
}

server::server(sound_paths_fn sound_paths) : p_(std::make_unique<impl>()) {
    p_->sound_paths = sound_paths;
    // 32 random bytes as the token: nothing guessable in the time a session lasts.
    std::optional<std::string> token = sys::random_hex(32);
    if (!token) throw sys::failure("ライブビューの合言葉を作れません（乱数を得られません）");
    p_->token = std::move(*token);
    boost::system::error_code ec;
    tcp::endpoint loopback(net::ip::address_v4::loopback(), 0);
    p_->acceptor.open(loopback.protocol(), ec);
    if (!ec) p_->acceptor.bind(loopback, ec);
    if (!ec) p_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) throw sys::failure("ライブビューのサーバーを 127.0.0.1 で開けません: " + ec.message());
    p_->port = p_->acceptor.local_endpoint().port();
    const std::size_t left = sys::files_left();
    p_->most =
        std::clamp(left > files_kept ? left - files_kept : 0, std::size_t(4), most_connections);
    net::co_spawn(p_->io, p_->accept_loop(), net::detached);
    p_->thread = std::thread([this] { p_->io.run(); });
}

server::~server() {
    p_->io.stop();
    p_->thread.join();
}

std::string server::address() const {
    return "http://127.0.0.1:" + std::to_string(p_->port) + "/" + p_->token + "/";
}

std::uint16_t server::port() const {
    return p_->port;
}

void server::publish(std::shared_ptr<const content> c) {
    const std::uint64_t g = c->generation;
    {
        std::lock_guard lock(p_->m);
        p_->current = std::move(c);
        p_->failure.clear();
    }
    p_->broadcast(event_text("chart", std::to_string(g)) + event_text("failed", "\"\""));
}

void server::failed(std::string description) {
    std::string text = event_text("failed", json_string(description));
    {
        std::lock_guard lock(p_->m);
        p_->failure = std::move(description);
    }
    p_->broadcast(std::move(text));
}

void server::sound_changed(std::string name) {
    p_->broadcast(event_text("sound", json_string(name)));
}

bool server::page_asked() const {
    return p_->asked;
}

} // namespace serve

// Tarea<T>: a C++20 coroutine that runs on the core thread's event loop.
//
// The sync passes and uploads are long chains of backend requests; written as coroutines
// they read as the steps they are, while the thread never blocks: each co_await on a
// request returns to the event loop until the reply comes. A Tarea starts at once. It can
// be awaited by another coroutine, or dropped to run detached ("started without waiting");
// a detached coroutine frees itself when it ends. No exception crosses a Tarea.
#pragma once

#include <QObject>
#include <QThread>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace murendal::datos {

namespace detalle {
struct PromesaBase {
    std::coroutine_handle<> continuacion; // who awaits this task, if anyone
    bool huerfana = false;                // the Tarea was dropped: free the frame at the end

    std::suspend_never initial_suspend() noexcept { return {}; }
    struct Final {
        bool await_ready() noexcept { return false; }
        template <typename P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept
        {
            PromesaBase &p = h.promise();
            if (p.huerfana) {
                h.destroy();
                return std::noop_coroutine();
            }
            return p.continuacion ? p.continuacion : std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { std::terminate(); }
};
} // namespace detalle

template <typename T = void>
class [[nodiscard]] Tarea
{
public:
    struct promise_type : detalle::PromesaBase {
        std::optional<T> valor;
        Tarea get_return_object() { return Tarea(std::coroutine_handle<promise_type>::from_promise(*this)); }
        void return_value(T v) { valor = std::move(v); }
    };

    Tarea(Tarea &&otra) noexcept : m_h(std::exchange(otra.m_h, {})) {}
    Tarea &operator=(Tarea &&) = delete;
    ~Tarea() { soltar(); }

    bool lista() const { return !m_h || m_h.done(); }
    // Only once lista().
    const T &resultado() const { return *m_h.promise().valor; }

    bool await_ready() const noexcept { return m_h.done(); }
    void await_suspend(std::coroutine_handle<> c) noexcept { m_h.promise().continuacion = c; }
    T await_resume() { return std::move(*m_h.promise().valor); }

private:
    explicit Tarea(std::coroutine_handle<promise_type> h) : m_h(h) {}
    void soltar()
    {
        if (!m_h)
            return;
        if (m_h.done())
            m_h.destroy();
        else
            m_h.promise().huerfana = true;
        m_h = {};
    }
    std::coroutine_handle<promise_type> m_h;
};

template <>
class [[nodiscard]] Tarea<void>
{
public:
    struct promise_type : detalle::PromesaBase {
        Tarea get_return_object() { return Tarea(std::coroutine_handle<promise_type>::from_promise(*this)); }
        void return_void() {}
    };

    Tarea(Tarea &&otra) noexcept : m_h(std::exchange(otra.m_h, {})) {}
    Tarea &operator=(Tarea &&) = delete;
    ~Tarea() { soltar(); }

    bool lista() const { return !m_h || m_h.done(); }
    bool await_ready() const noexcept { return m_h.done(); }
    void await_suspend(std::coroutine_handle<> c) noexcept { m_h.promise().continuacion = c; }
    void await_resume() {}

private:
    explicit Tarea(std::coroutine_handle<promise_type> h) : m_h(h) {}
    void soltar()
    {
        if (!m_h)
            return;
        if (m_h.done())
            m_h.destroy();
        else
            m_h.promise().huerfana = true;
        m_h = {};
    }
    std::coroutine_handle<promise_type> m_h;
};

// Awaits a callback-style operation: `iniciar` gets the function to call with the result.
template <typename T>
class Espera
{
public:
    explicit Espera(std::function<void(std::function<void(T)>)> iniciar) : m_iniciar(std::move(iniciar)) {}
    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> h)
    {
        m_h = h;
        m_iniciar([this](T v) {
            if (m_valor)
                return; // a second answer is a bug of the operation; the first one stands
            m_valor = std::move(v);
            if (m_suspendida)
                m_h.resume();
        });
        if (m_valor)
            return false; // answered at once
        m_suspendida = true;
        return true;
    }
    T await_resume() { return std::move(*m_valor); }

private:
    std::function<void(std::function<void(T)>)> m_iniciar;
    std::coroutine_handle<> m_h;
    std::optional<T> m_valor;
    bool m_suspendida = false;
};

// Resumes after `ms` milliseconds, from the event loop of `contexto`'s thread: the object
// that waits, living on the core thread. (The application object lives on the main thread;
// resuming through it would carry the coroutine, and the core's database connection and
// network manager, over there.) A context that dies first drops the resumption.
struct Dormir {
    int ms;
    QObject *contexto;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const
    {
        Q_ASSERT(contexto && contexto->thread() == QThread::currentThread());
        QTimer::singleShot(ms, contexto, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

// A lock for coroutines: whoever holds the Guardia runs; the others wait their turn in
// call order. Handing over goes through the event loop of `contexto`'s thread (the owner,
// where every taker runs), never deeper into the stack. A taker may instead ask only when
// it is free (`intentar`), or wait at most a while for its turn (`tomar(ms)`).
class Cerrojo
{
    // A timed taker's turn: decided once, by the hand-over or by its time running out.
    struct Turno {
        bool decidido = false;
        bool obtenido = false;
    };
    struct EnCola {
        std::coroutine_handle<> h;
        std::shared_ptr<Turno> turno; // null for a taker that waits as long as it takes
    };

public:
    explicit Cerrojo(QObject *contexto) : m_contexto(contexto) {}
    Cerrojo(const Cerrojo &) = delete;
    Cerrojo &operator=(const Cerrojo &) = delete;

    class Guardia
    {
    public:
        explicit Guardia(Cerrojo *c) : m_c(c) {}
        Guardia(Guardia &&o) noexcept : m_c(std::exchange(o.m_c, nullptr)) {}
        Guardia &operator=(Guardia &&) = delete;
        ~Guardia()
        {
            if (m_c)
                m_c->soltar();
        }

    private:
        Cerrojo *m_c;
    };

    struct Toma {
        Cerrojo *c;
        bool await_ready() const noexcept { return c->tomarSiLibre(); }
        void await_suspend(std::coroutine_handle<> h)
        {
            Q_ASSERT(c->m_contexto->thread() == QThread::currentThread());
            c->m_cola.push_back({h, nullptr});
        }
        Guardia await_resume() const noexcept { return Guardia(c); }
    };

    struct TomaConLimite {
        Cerrojo *c;
        int ms;
        std::shared_ptr<Turno> turno;
        bool await_ready() const noexcept { return c->tomarSiLibre(); }
        void await_suspend(std::coroutine_handle<> h)
        {
            Q_ASSERT(c->m_contexto->thread() == QThread::currentThread());
            turno = std::make_shared<Turno>();
            c->m_cola.push_back({h, turno});
            QTimer::singleShot(ms, c->m_contexto, [c = c, t = turno, h] {
                if (t->decidido)
                    return; // handed the lock first
                t->decidido = true;
                std::erase_if(c->m_cola, [&](const EnCola &e) { return e.turno == t; });
                h.resume();
            });
        }
        std::optional<Guardia> await_resume() const noexcept
        {
            if (turno && !turno->obtenido)
                return std::nullopt;
            return Guardia(c);
        }
    };

    Toma tomar() { return Toma{this}; }
    // Its turn, or nothing once `ms` have passed without it.
    TomaConLimite tomar(int ms) { return TomaConLimite{this, ms, nullptr}; }
    // The lock when nobody holds it; nothing (and no waiting) otherwise.
    std::optional<Guardia> intentar()
    {
        if (!tomarSiLibre())
            return std::nullopt;
        return Guardia(this);
    }
    bool ocupado() const { return m_tomado; }

private:
    bool tomarSiLibre() noexcept
    {
        if (m_tomado)
            return false;
        m_tomado = true;
        return true;
    }
    void soltar()
    {
        if (m_cola.empty()) {
            m_tomado = false;
            return;
        }
        const EnCola siguiente = m_cola.front();
        m_cola.pop_front();
        if (siguiente.turno) {
            siguiente.turno->decidido = true;
            siguiente.turno->obtenido = true;
        }
        QTimer::singleShot(0, m_contexto, [h = siguiente.h] { h.resume(); });
    }
    QObject *m_contexto;
    bool m_tomado = false;
    std::deque<EnCola> m_cola;
};

} // namespace murendal::datos

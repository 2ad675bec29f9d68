/*
 * Finds a process's main window on the X display and asks the window manager to change it. Each
 * public call opens its own Connection, searches the managed clients by pid and closes the
 * connection on return, so no state outlives a call. apply() and setPosition() hand their requests
 * to withMainWindow(), which runs them on the window found and turns the first X error into
 * Failed. Most requests are messages to the window manager, so Done means that no X error came
 * back, not that the window has already changed.
 */
#include "platform/windowplacement_x11.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

namespace windowplacement {

namespace {

// Values of the state field in the ICCCM's WM_STATE property; iconicState is also what
// WM_CHANGE_STATE carries.
constexpr std::uint32_t normalState = 1;
constexpr std::uint32_t iconicState = 3;

// xcb allocates replies and errors with malloc and leaves them to the caller, so they are released
// with free. A null pointer, meaning no answer, is not passed to the deleter.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T *pointer)
{
    return Reply<T>(pointer, &std::free);
}

// Owns the display connection and the EWMH atoms. Test usable() before calling anything else:
// root() and the requests read m_ewmh, which is filled only when the set-up succeeded.
class Connection
{
public:
    Connection()
    {
        m_connection = xcb_connect(nullptr, &m_screen);
        // xcb_connect returns an object even on failure, and the destructor must still disconnect
        // it. m_ewmhReady stays false, so usable() reports the failure.
        if (xcb_connection_has_error(m_connection))
            return;
        std::memset(&m_ewmh, 0, sizeof m_ewmh);
        xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(m_connection, &m_ewmh);
        // Collects the replies and frees the cookies, also on failure.
        m_ewmhReady = xcb_ewmh_init_atoms_replies(&m_ewmh, cookies, nullptr) != 0;
        m_wmState = internAtom("WM_STATE");
        m_changeState = internAtom("WM_CHANGE_STATE");
    }
    ~Connection()
    {
        // Wiping frees what the EWMH set-up allocated, so it is skipped when that did not succeed.
        if (m_ewmhReady)
            xcb_ewmh_connection_wipe(&m_ewmh);
        xcb_disconnect(m_connection);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool usable() const { return m_ewmhReady && !xcb_connection_has_error(m_connection); }

    xcb_window_t root() const { return m_ewmh.screens[m_screen]->root; }

    // The first managed client with this pid, no owner, mapped or iconic.
    xcb_window_t findMainWindow(int processId)
    {
        xcb_ewmh_get_windows_reply_t clients;
        if (!xcb_ewmh_get_client_list_reply(&m_ewmh, xcb_ewmh_get_client_list(&m_ewmh, m_screen), &clients, nullptr))
            return XCB_NONE;
        // The ids are copied because the wipe frees the reply they lie in, and the loop then
        // returns from its middle.
        const std::vector<xcb_window_t> windows(clients.windows, clients.windows + clients.windows_len);
        xcb_ewmh_get_windows_reply_wipe(&clients);
        for (xcb_window_t window : windows) {
            std::uint32_t pid = 0;
            // A client that does not publish its pid can never match and is passed over.
            if (!xcb_ewmh_get_wm_pid_reply(&m_ewmh, xcb_ewmh_get_wm_pid(&m_ewmh, window), &pid, nullptr)
                || pid != static_cast<std::uint32_t>(processId))
                continue;
            // Dialogs name an owner and are skipped, so the main window is found even when a
            // dialog comes earlier in the list.
            if (hasOwner(window) || !isVisible(window))
                continue;
            return window;
        }
        return XCB_NONE;
    }

    // The source type OTHER marks the request as coming from a pager or similar tool rather than
    // from the application itself, which window managers may treat differently.
    int activate(xcb_window_t window)
    {
        return check(xcb_ewmh_request_change_active_window(&m_ewmh, m_screen, window,
                                                           XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                                           XCB_NONE));
    }

    // One message can carry two state atoms, which lets both maximize directions change together;
    // XCB_NONE leaves the second slot unused.
    int changeState(xcb_window_t window, xcb_ewmh_wm_state_action_t action, xcb_atom_t first,
                    xcb_atom_t second = XCB_NONE)
    {
        return check(xcb_ewmh_request_change_wm_state(&m_ewmh, m_screen, window, action, first, second,
                                                      XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER));
    }

    int map(xcb_window_t window) { return check(xcb_map_window_checked(m_connection, window)); }

    int minimize(xcb_window_t window)
    {
        // ICCCM: ask the window manager to iconify.
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = m_changeState;
        event.data.data32[0] = iconicState;
        // The message goes to the root window with the substructure masks, because that is where
        // the window manager listens; the window itself is only named inside the event.
        return check(xcb_send_event_checked(m_connection, 0, root(),
                                            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                            reinterpret_cast<const char *>(&event)));
    }

    int moveResize(xcb_window_t window, int x, int y, int width, int height)
    {
        // The flags tell the window manager which of the four values to use; all are set, so none
        // keeps its old value.
        const auto flags = static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
            XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y | XCB_EWMH_MOVERESIZE_WINDOW_WIDTH
            | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT);
        // With north-west gravity x and y place the corner of the frame, while width and height
        // are those of the client area without the frame. A negative x survives the cast: -10
        // travels as 4294967286, the same 32 bits.
        return check(xcb_ewmh_request_moveresize_window(&m_ewmh, m_screen, window, XCB_GRAVITY_NORTH_WEST,
                                                        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, flags,
                                                        static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
                                                        static_cast<std::uint32_t>(width),
                                                        static_cast<std::uint32_t>(height)));
    }

    xcb_ewmh_connection_t &ewmh() { return m_ewmh; }

private:
    xcb_atom_t internAtom(const char *name)
    {
        auto answer = reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        // The 0 passed as only_if_exists creates a missing atom, so XCB_NONE comes only from a
        // failed request.
        return answer ? answer->atom : XCB_NONE;
    }

    bool hasOwner(xcb_window_t window)
    {
        auto answer = reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1), nullptr));
        // The request asks for one 32-bit unit, and an absent property answers with length 0. The
        // length check must therefore come before the value is read.
        return answer && xcb_get_property_value_length(answer.get()) >= 4
               && *static_cast<xcb_window_t *>(xcb_get_property_value(answer.get())) != XCB_NONE;
    }

    // Shown, or minimized by the window manager (still a visible window in
    // the sense of the task bar). The manager's WM_STATE counts, not only
    // the map state: while it shows or hides a window, the window or its
    // frame is unmapped for a moment though the client is in normal state.
    bool isVisible(xcb_window_t window)
    {
        auto attributes = reply(
            xcb_get_window_attributes_reply(m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            return true;
        auto state = reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_wmState, m_wmState, 0, 1), nullptr));
        // A client without WM_STATE, or one that vanished meanwhile, counts as not visible.
        if (!state || xcb_get_property_value_length(state.get()) < 4)
            return false;
        // The state is the first 32-bit word of the property, the only one requested.
        const std::uint32_t value = *static_cast<std::uint32_t *>(xcb_get_property_value(state.get()));
        return value == normalState || value == iconicState;
    }

    // 0, or the X error code of the request.
    int check(xcb_void_cookie_t cookie)
    {
        // Waits for the server to deal with the request, so the requests of one action are handled
        // one after the other.
        auto error = reply(xcb_request_check(m_connection, cookie));
        return error ? error->error_code : 0;
    }

    xcb_connection_t *m_connection = nullptr;
    int m_screen = 0;
    xcb_ewmh_connection_t m_ewmh;
    bool m_ewmhReady = false;
    xcb_atom_t m_wmState = XCB_NONE;
    xcb_atom_t m_changeState = XCB_NONE;
};

// Keeps the first error of a sequence of requests.
void note(int *error, int code)
{
    // Codes 0, 3, 8 in turn leave 3. A null pointer is allowed for callers that do not want the
    // code.
    if (error && !*error && code)
        *error = code;
}

} // namespace

// The id is valid across the whole server, so it stays usable after this connection closes, as
// long as the window exists.
std::uint32_t mainWindow(int processId)
{
    Connection connection;
    return connection.usable() ? connection.findMainWindow(processId) : XCB_NONE;
}

namespace {

// Finds the main window and runs the requests of `requests` on it; the
// first X error of them makes the result Failed.
template<typename Requests>
Result withMainWindow(int processId, int *error, const Requests &requests)
{
    // Cleared first, so that NoWindow leaves 0 and not a code from an earlier call.
    if (error)
        *error = 0;
    Connection connection;
    if (!connection.usable())
        return Result::NoWindow;
    const xcb_window_t window = connection.findMainWindow(processId);
    if (window == XCB_NONE)
        return Result::NoWindow;
    // Collected locally, since the result must be right even when the caller passes no error
    // pointer.
    int code = 0;
    requests(connection, window, &code);
    note(error, code);
    return code ? Result::Failed : Result::Done;
}

} // namespace

Result apply(int processId, Action action, int *error)
{
    // Every request of an action is sent even after one has failed; the code only remembers the
    // first error.
    return withMainWindow(processId, error, [action](Connection &c, xcb_window_t window, int *code) {
        auto &e = c.ewmh();
        switch (action) {
        case Action::Topmost:
            note(code, c.activate(window));
            note(code, c.changeState(window, XCB_EWMH_WM_STATE_ADD, e._NET_WM_STATE_ABOVE));
            note(code, c.map(window));
            break;
        case Action::Maximize:
            // Mapping comes first, because a minimized window has to return to normal state before
            // it shows as maximized.
            note(code, c.map(window));
            note(code, c.changeState(window, XCB_EWMH_WM_STATE_ADD, e._NET_WM_STATE_MAXIMIZED_VERT,
                                     e._NET_WM_STATE_MAXIMIZED_HORZ));
            note(code, c.activate(window));
            break;
        case Action::Minimize:
            note(code, c.minimize(window));
            break;
        case Action::Foreground:
            note(code, c.activate(window));
            break;
        case Action::Restore:
            // Undoes both minimizing and maximizing: mapping brings an iconic window back, and the
            // removals then clear both maximize directions and the hidden state.
            note(code, c.map(window));
            note(code, c.changeState(window, XCB_EWMH_WM_STATE_REMOVE, e._NET_WM_STATE_MAXIMIZED_VERT,
                                     e._NET_WM_STATE_MAXIMIZED_HORZ));
            note(code, c.changeState(window, XCB_EWMH_WM_STATE_REMOVE, e._NET_WM_STATE_HIDDEN));
            note(code, c.activate(window));
            break;
        }
    });
}

Result setPosition(int processId, bool topmost, int x, int y, int width, int height, int *error)
{
    return withMainWindow(processId, error, [=](Connection &c, xcb_window_t window, int *code) {
        // Without topmost the window is placed but not activated, so the request does not ask for
        // the focus.
        if (topmost)
            note(code, c.activate(window));
        note(code, c.moveResize(window, x, y, width, height));
        // The state is changed either way: false removes an ABOVE that an earlier call or
        // Action::Topmost had set.
        note(code, c.changeState(window, topmost ? XCB_EWMH_WM_STATE_ADD : XCB_EWMH_WM_STATE_REMOVE,
                                 c.ewmh()._NET_WM_STATE_ABOVE));
        note(code, c.map(window));
    });
}

} // namespace windowplacement

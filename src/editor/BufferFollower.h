#pragma once

#include <memory>
#include <utility>

#include "text/TextBuffer.h"

// A window collaborator's listener on the text buffer of its view. The buffer belongs to the
// document (or to the view), which may go before the collaborator does: the listener left behind
// then does nothing, and the owner says with `stop(false)` that the buffer is not to be touched.
class BufferFollower {
public:
    BufferFollower() = default;
    BufferFollower(const BufferFollower &) = delete;
    BufferFollower &operator=(const BufferFollower &) = delete;
    ~BufferFollower() { stop(false); }

    void follow(TextBuffer &buffer, TextBuffer::ChangeListener listener)
    {
        stop(true);
        m_listener = std::make_shared<TextBuffer::ChangeListener>(std::move(listener));
        m_buffer = &buffer;
        m_id = buffer.addChangeListener([weak = std::weak_ptr(m_listener)](const TextChange &change) {
            if (const auto listener = weak.lock())
                (*listener)(change);
        });
    }
    // Stops listening; `bufferAlive` says whether the buffer may still be told so.
    void stop(bool bufferAlive)
    {
        if (m_buffer && bufferAlive)
            m_buffer->removeChangeListener(m_id);
        m_buffer = nullptr;
        m_listener.reset();
    }
    TextBuffer *buffer() const { return m_buffer; }

private:
    TextBuffer *m_buffer = nullptr;
    int m_id = 0;
    std::shared_ptr<TextBuffer::ChangeListener> m_listener;
};

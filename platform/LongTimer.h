#pragma once

#include <cstdint>
#include <QObject>
#include <QTimer>

namespace quelvane {

// A periodic timer whose interval is an unsigned 32-bit number of milliseconds; periods beyond
// what one QTimer can hold are counted down in chunks.
class LongTimer : public QObject
{
    Q_OBJECT
public:
    explicit LongTimer(QObject* parent = nullptr);

    void setInterval(std::uint32_t milliseconds);
    std::uint32_t interval() const { return m_interval; }
    void setEnabled(bool enabled);
    bool enabled() const { return m_enabled; }

Q_SIGNALS:
    void timeout();

private:
    void arm(std::uint64_t remaining);
    void onChunk();

    QTimer m_timer;
    std::uint32_t m_interval = 0;
    std::uint64_t m_remaining = 0;
    bool m_enabled = false;
};

} // namespace quelvane

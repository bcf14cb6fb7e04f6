#include "ScreenCapture/CaptureEngineEx/MessageQueue.h"

void MessageQueue::SetHost(MessageTarget host) {
    const CSingleLock lock(m_lock);
    m_host = host;
}

void MessageQueue::Post(int message, int param1, int param2) {
    const CSingleLock lock(m_lock);
    m_messages.push_back({message, param1, param2});
    Wake();
}

bool MessageQueue::DeliverNext() {
    CUniqueLock lock(m_lock);
    if (m_messages.empty()) return false;
    const MessageTarget host = m_host;
    const _msgNode node = m_messages.front();
    m_messages.pop_front();
    lock.unlock();

    host.Send(node.message, node.param1, node.param2);
    return true;
}

void MessageQueue::WaitForMessage() {
    constexpr uint32_t kMilliseconds = 50;
    m_messageEvent.Wait(kMilliseconds);
}

void MessageQueue::DropRecordTimes() {
    const CSingleLock lock(m_lock);
    std::erase_if(m_messages, [](const _msgNode& node) { return node.message == CAPTURE_MESSAGE_RECORD_TIME; });
}

void MessageQueue::DropAll() {
    const CSingleLock lock(m_lock);
    m_messages.clear();
}

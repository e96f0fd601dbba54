// SPDX-License-Identifier: MIT
#include "usb/devicenode.h"

#include <usb.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

DeviceNode::DeviceNode(const struct usb_bus &bus, const struct usb_device &device)
{
    const std::string busPath = std::string("/dev/bus/usb/") + bus.dirname;
    m_path = busPath + '/' + device.filename;
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd >= 0) {
        if (::fstat(m_fd, &m_held) != 0)
            m_state = Gone;
        else
            m_state = lock() ? Held : Taken;
        return;
    }
    if (errno != ENOENT) {
        m_state = Refused;
        return;
    }
    // The bus tells a lost node from another root: a bus keeps its directory while devices
    // come and go on it.
    struct stat busStatus;
    m_state =
        ::stat(busPath.c_str(), &busStatus) == 0 && S_ISDIR(busStatus.st_mode) ? Gone : Elsewhere;
}

bool DeviceNode::lock() const
{
    // Advisory, so it stops another terminal and nothing else. A node whose file system has no
    // such locks is used unlocked, as before there were any.
    return ::flock(m_fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

DeviceNode::~DeviceNode()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DeviceNode::heldIsThere() const
{
    struct stat now;
    return m_state == Held && ::stat(m_path.c_str(), &now) == 0 && now.st_dev == m_held.st_dev &&
           now.st_ino == m_held.st_ino;
}

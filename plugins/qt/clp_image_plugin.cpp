#include "plugins/qt/clp_image_plugin.h"

#include "plugins/qt/clp_image_handler.h"

QImageIOPlugin::Capabilities ClpImagePlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    if (format == "clp") return CanRead;
    if (!format.isEmpty() || !device || !device->isOpen() || !device->isReadable()) return {};
    return ClpImageHandler::canRead(device) ? CanRead : Capabilities{};
}

QImageIOHandler* ClpImagePlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new ClpImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("clp") : format);
    return handler;
}

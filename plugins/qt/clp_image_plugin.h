// The Qt image plugin for clipboard files: the key "clp", chosen by the identifier at the start.
// It keeps no state: several threads may ask it for capabilities and handlers at once.
#pragma once

#include <QImageIOPlugin>

class ClpImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "clp.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};

#pragma once
// The window that adds a name to a catalogue. GUI thread; the add runs on the window's
// work queue, so two quick clicks add one after the other and the second finds the first.
#include "catalogue/CatalogueVariant.h"
#include "common/ui/ModuleWindow.h"

namespace orvane::catalogue {

class CatalogueAddWindow : public ModuleWindow {
    Q_OBJECT
  public:
    CatalogueAddWindow(const CatalogueVariant &variant, const ExportTexts &texts);

  protected:
    Message openFailedMessage() const override { return v_.addOpenFailed; }
    Message bindFailedMessage() const override { return v_.addBindFailed; }
    void setUp() override;

  private:
    void add();

    const CatalogueVariant &v_;
};

} // namespace orvane::catalogue

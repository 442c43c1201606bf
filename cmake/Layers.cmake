# The module layers: one row per module, "<folder> <modules it may include>...". A module may
# include the modules of its row and, through them, theirs; a module never includes one above it.
# The build checks every include of a module that has a row (qr_layers_check), and the headless
# core and the toolkit's layers see on their include paths only what their rows allow
# (qr_module_root). Folders without a row (platform layers, the document format) keep the include
# roots of their own trees.
set(QR_LAYERS
  # The toolkit: text below ui below shell.
  "toolkit/src/gfx"
  "toolkit/src/text        gfx"
  "toolkit/src/ui          text"
  "toolkit/src/shell       ui"

  # The reader's headless core (qr_reader_core): nothing of the toolkit's ui or shell.
  "reader/src/config"
  "reader/src/layout       config text"
  "reader/src/cleartype    layout"
  "reader/src/pageview     cleartype"
  "reader/src/images       pageview"
  "reader/src/export       images"
  "reader/src/nav          export"
  "reader/src/loading      nav crawl"
  "reader/src/find         loading"
  # The reader's window side.
  "reader/src/layout_ui    find ui"
  "reader/src/view         layout_ui"
  "reader/src/sidebar      view"
  "reader/src/app          sidebar shell"
  "reader/src/window       app"
  "reader/src/main         window"

  # The converter: crawl above conv above dom above css.
  "builder/src/crawl       conv"
  "builder/src/conv        dom"
  "builder/src/dom         css"
  "builder/src/css"
)

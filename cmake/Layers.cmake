# The module layers: one row per module, "<folder> <modules it may include>...", bottom first
# within each tree. A row names the modules its module includes directly; through them it may
# include theirs too, and the rows may form no cycle. The build checks every include of a module
# that has a row (qr_layers_check), and the headless core and the toolkit's layers see on their
# include paths only what their rows allow (qr_module_root). Folders without a row (platform
# layers, the document format) keep the include roots of their own trees.
set(QR_LAYERS
  # The toolkit: text below ui below shell.
  "toolkit/src/gfx"
  "toolkit/src/text        gfx"
  "toolkit/src/ui          text"
  "toolkit/src/shell       ui"

  # The reader's headless core (qr_reader_core): nothing of the toolkit's ui or shell.
  "reader/src/config"
  "reader/src/nav"
  "reader/src/layout       config gfx text"
  "reader/src/cleartype    config gfx layout text"
  "reader/src/pageview     config gfx layout text"
  "reader/src/images       gfx layout"
  "reader/src/export       layout"
  "reader/src/loading      config crawl images pageview"
  "reader/src/find         layout pageview"
  # The reader's window side.
  "reader/src/layout_ui    layout ui"
  "reader/src/view         gfx images layout layout_ui loading pageview text ui"
  "reader/src/sidebar      config ui view"
  "reader/src/print        config layout text"
  "reader/src/app          cleartype config export find layout loading nav pageview print shell sidebar ui view"
  "reader/src/window       app config shell"
  "reader/src/main         config sidebar window"

  # The converter: the entry (crawl) above the page's conversion (conv), which reads the page's
  # tree (dom) and styles it (css); css builds the sections, zuvu makes them records.
  "builder/src/zuvu"
  "builder/src/css         zuvu"
  "builder/src/dom         css"
  "builder/src/conv        css dom zuvu"
  "builder/src/crawl       conv css"
)

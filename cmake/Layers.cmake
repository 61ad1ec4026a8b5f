# The layers of src/ and, for each, the layers below it that its files may include. This
# table is the one place the layering is written down: each layer's library links exactly
# these, and the include check holds every file of the layer to them.
#
# A layer's name is its folder under src/ with '/' written as '_'.
set(QOR_LAYERS support link device images app upgrade settings jobs sim simtool process ui_qt
    cli)

set(QOR_SEES_support "")
set(QOR_SEES_link support)
set(QOR_SEES_device link support)
set(QOR_SEES_images support)
set(QOR_SEES_app device images link support)
set(QOR_SEES_upgrade app device images link support)
set(QOR_SEES_settings app device images link support)
# The command table and the runner of commands without a window sit above both kinds of
# command, so a job may compose them (a settings backup, then an upgrade).
set(QOR_SEES_jobs upgrade settings app device images link support)
# The simulated units parse the wire themselves: a simulator that shared the code under test
# could not catch its faults.
set(QOR_SEES_sim support)
# The qor-sim program: the simulated unit on a pseudo-terminal, and its demo bundles, whose
# images carry the names the workflows look for (the images layer's tables) and which are
# written with the bundle library's zip writer. The simulated units themselves stay apart.
set(QOR_SEES_simtool sim images support)
set(QOR_SEES_process jobs upgrade settings app device images link sim support)
# The front ends build the process and implement its View.
set(QOR_SEES_ui_qt process jobs upgrade settings app device images link sim support)
set(QOR_SEES_cli process jobs upgrade settings app device images link sim support)

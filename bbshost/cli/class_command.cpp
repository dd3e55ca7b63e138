// class_command.cpp - `bbshost class add|list|set|delete`: the command line
// of the class commands (admin_commands.h), one function per subcommand.
#include <memory>
#include <optional>

#include "bbshost/cli/admin_commands.h"
#include "bbshost/cli/command_table.h"

namespace bbshost {
namespace {

void add_add(CLI::App &class_command, CommandContext &context) {
    struct Values {
        std::string folder, name, description;
        bool post_paid = false;
    };
    auto values = std::make_shared<Values>();
    CLI::App *add = class_command.add_subcommand("add", "add a class");
    add_folder_argument(*add, values->folder);
    add->add_option("NAME", values->name, "class name: 1 to 15 of A-Z 0-9 _ - (folded to upper case)")->required();
    add->add_flag("--post-paid", values->post_paid, "its users' balance may go below zero");
    add->add_option("--description", values->description, "a line of text about the class");
    add->callback([&context, values] {
        context.action = [&context, values] {
            class_add(values->folder, values->name, values->post_paid, values->description, context.io);
        };
    });
}

void add_list(CLI::App &class_command, CommandContext &context) {
    auto folder = std::make_shared<std::string>();
    CLI::App *list = class_command.add_subcommand("list", "list the classes");
    add_folder_argument(*list, *folder);
    list->callback([&context, folder] {
        context.action = [&context, folder] { class_list(*folder, context.io); };
    });
}

void add_set(CLI::App &class_command, CommandContext &context) {
    struct Values {
        std::string folder, name, description;
        bool post_paid = false;
    };
    auto values = std::make_shared<Values>();
    CLI::App *set = class_command.add_subcommand("set", "change a class's post-paid flag or description");
    add_folder_argument(*set, values->folder);
    set->add_option("NAME", values->name, "class name")->required();
    CLI::Option *post_paid = set->add_flag("--post-paid,!--no-post-paid", values->post_paid,
                                           "its users' balance may (or may not) go below zero");
    CLI::Option *description = set->add_option("--description", values->description, "a line of text about the class");
    set->callback([&context, values, post_paid, description] {
        std::optional<bool> paid;
        std::optional<std::string> text;
        if (post_paid->count()) paid = values->post_paid;
        if (description->count()) text = values->description;
        context.action = [&context, values, paid, text] {
            class_set(values->folder, values->name, paid, text, context.io);
        };
    });
}

void add_delete(CLI::App &class_command, CommandContext &context) {
    struct Values {
        std::string folder, name;
        bool force = false;
    };
    auto values = std::make_shared<Values>();
    CLI::App *remove = class_command.add_subcommand(
        "delete", "delete a class no account and no record of the modules' files (class maps, surcharges) names");
    add_folder_argument(*remove, values->folder);
    remove->add_option("NAME", values->name, "class name")->required();
    remove->add_flag("--force", values->force, "delete it even when named, and print what the deletion leaves behind");
    remove->callback([&context, values] {
        context.action = [&context, values] {
            class_delete(values->folder, values->name, values->force, context.io);
        };
    });
}

}  // namespace

void add_class_command(CLI::App &class_command, CommandContext &context) {
    class_command.description("add, change, delete and list user classes");
    class_command.require_subcommand(1);
    for (void (*add)(CLI::App &, CommandContext &) : {add_add, add_list, add_set, add_delete})
        add(class_command, context);
}

}  // namespace bbshost

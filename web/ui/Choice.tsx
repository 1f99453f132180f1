// A single choice from a list: a button showing the chosen option that opens
// the list as a menu; the value goes with the form under `name`.
import * as Menu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronDown } from "lucide-react";

export interface ChoiceOption {
  value: string;
  label: string;
}

export function Choice({
  id,
  name,
  options,
  value,
  onChange,
  placeholder,
}: {
  id?: string;
  name: string;
  options: ChoiceOption[];
  value: string;
  onChange: (value: string) => void;
  placeholder: string;
}) {
  const chosen = options.find((o) => o.value === value);
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger asChild>
        <button type="button" id={id} className="choice-trigger" data-empty={!chosen}>
          <span>{chosen ? chosen.label : placeholder}</span>
          <ChevronDown size={16} aria-hidden="true" />
        </button>
      </Menu.Trigger>
      <input type="hidden" name={name} value={chosen ? value : ""} />
      <Menu.Portal>
        <Menu.Content className="choice-menu" align="start" sideOffset={4}>
          <Menu.RadioGroup value={value} onValueChange={onChange}>
            {options.map((o) => (
              <Menu.RadioItem key={o.value} value={o.value} className="choice-item">
                <span className="choice-check">
                  <Menu.ItemIndicator>
                    <Check size={16} aria-hidden="true" />
                  </Menu.ItemIndicator>
                </span>
                {o.label}
              </Menu.RadioItem>
            ))}
          </Menu.RadioGroup>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

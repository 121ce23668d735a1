import { Badge } from "../../widgets/Badge";
import { Icon } from "../../widgets/icons";

export function ActiveBadge() {
  return (
    <Badge tone="ok">
      <Icon name="check" />
      Active
    </Badge>
  );
}

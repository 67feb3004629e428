import type { ButtonHTMLAttributes } from "react";

export function IconButton({ className = "", type = "button", ...rest }: ButtonHTMLAttributes<HTMLButtonElement>) {
  return <button type={type} className={`icon-button ${className}`} {...rest} />;
}
